// The request parts the service reads itself, without a server: request heads and their
// bounds, chunked bodies, multipart forms, the uploads' rows and numbers, image sizes, byte
// ranges, values against their columns; and the token and session stores under floods.
#include "content/editor_sessions.h"
#include "core/sql_guard.h"
#include "core/token_store.h"
#include "parts/image_size.h"
#include "parts/multipart.h"
#include "parts/request_head.h"
#include "parts/upload_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace svc;
using namespace svc::parts;

namespace {

// Builds a POST head for the table endpoint with a Host line, then the given lines, then the blank
// line that ends the head. Each entry in lines must carry its own CRLF, so headWith("X-A: 1\r\n")
// ends in "X-A: 1\r\n\r\n".
std::string headWith(const std::string& lines)
{
    return "POST /food_service/tbljson.php HTTP/1.1\r\nHost: x\r\n" + lines + "\r\n";
}

// Runs planRequest only when parseHead succeeded, so a planning status never hides a parse status.
// A HeadError tests false when there is no error, so the result is the status of the first failing
// step, or 0 when both pass.
int statusOf(const std::string& head, const HeadLimits& limits = {}, const PlanLimits& plan = {})
{
    RequestHead h;
    HeadError e = parseHead(head, limits, h);
    RequestPlan p;
    if (!e)
        e = planRequest(h, plan, p);
    return e.status;
}

// Big-endian bytes, most significant first: be32(30000) gives 00 00 75 30, the byte order PNG uses
// for its width and height.
std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

} // namespace

// Heads the front refuses, each with its status, and those it takes (0).
TEST(ServiceParts, RequestHeadsAreCheckedAgainstTheRules)
{
    // Each line is about 50 bytes, so the 20,000 lines come to roughly 1 MB.
    std::string manyHeaders;
    for (int i = 0; i < 20000; ++i)
        manyHeaders += "X-H" + std::to_string(i) + ": " + std::string(40, 'a') + "\r\n";
    // Raises the byte limit far above those ~1 MB, so the 431 expected for the 20,000-header case
    // cannot come from the head's total size.
    HeadLimits roomy;
    roomy.maxBytes = 64u << 20;
    struct Case
    {
        const char* what;
        std::string head;
        int status;
        // Most cases leave this defaulted and run against the default HeadLimits.
        HeadLimits limits = {};
    };
    // A single refused coding makes the whole Content-Encoding list refused ("gbk, deflate" gives
    // 415), while charset labels such as gbk and utf8 pass. Chunked framing together with a
    // Content-Length is a 400, not a choice between them. A length of 30 digits is a 413 like any
    // oversized body, not a 400. 8388609 is 8 MiB plus one byte.
    const std::vector<Case> cases = {
        {"plain form post", headWith("Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 10\r\n"), 0},
        {"the client's charset labels", headWith("Content-Encoding: gbk\r\nContent-Length: 1\r\n"), 0},
        {"utf8 label", headWith("Content-Encoding: utf8\r\nContent-Length: 1\r\n"), 0},
        {"gzip body", headWith("Content-Encoding: gzip\r\nContent-Length: 1\r\n"), 415},
        {"deflate and gbk", headWith("Content-Encoding: gbk, deflate\r\nContent-Length: 1\r\n"), 415},
        {"brotli", headWith("Content-Encoding: br\r\nContent-Length: 1\r\n"), 415},
        {"chunked", headWith("Transfer-Encoding: chunked\r\n"), 0},
        {"chunked and length", headWith("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"), 400},
        {"gzip transfer coding", headWith("Transfer-Encoding: gzip, chunked\r\n"), 501},
        {"body over the limit", headWith("Content-Length: 8388609\r\n"), 413},
        {"length of 30 digits", headWith("Content-Length: 999999999999999999999999999999\r\n"), 413},
        {"two lengths", headWith("Content-Length: 5\r\nContent-Length: 6\r\n"), 400},
        {"signed length", headWith("Content-Length: -5\r\n"), 400},
        {"20,000 headers", headWith(manyHeaders), 431, roomy},
        {"folded header", headWith("X-A: 1\r\n  folded\r\n"), 400},
        {"no colon", headWith("Garbage\r\n"), 400},
        {"control character", headWith("X-A: a\x01z\r\n"), 400},
        {"unknown expectation", headWith("Expect: something\r\n"), 417},
        {"PUT", "PUT / HTTP/1.1\r\n\r\n", 405},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", 400},
        {"long target", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"two blanks in the request line", "GET  / HTTP/1.1\r\n\r\n", 400},
    };
    // The case name is streamed into the message, so a failure says which head broke.
    for (const Case& c : cases)
        EXPECT_EQ(statusOf(c.head, c.limits), c.status) << c.what;
    HeadLimits tight;
    tight.maxBytes = 1024;
    // Here the byte limit itself is what trips: a 2000-byte header line against a 1024-byte limit
    // gives 431.
    EXPECT_EQ(statusOf(headWith("X-A: " + std::string(2000, 'a') + "\r\n"), tight), 431);

    // The end of a head found across reads, looking at each byte once.
    const std::string head = headWith("X-A: 1\r\n");
    // Feeds ever longer prefixes and passes the previous length as scanned, so findHeadEnd only
    // looks at the new byte. The end is the offset just past the blank line, which is head.size(),
    // because headWith ends with that line.
    size_t scanned = 0, end = std::string::npos;
    for (size_t n = 1; n <= head.size() && end == std::string::npos; ++n) {
        end = findHeadEnd(std::string_view(head).substr(0, n), scanned);
        scanned = n;
    }
    EXPECT_EQ(end, head.size());

    // The plain head handed on: no framing, coding, expectation or range; the body's real length.
    RequestHead h;
    // The head mixes every header plainHead has to drop with one it must keep (Cookie).
    ASSERT_FALSE(parseHead(headWith("Transfer-Encoding: chunked\r\nContent-Encoding: gbk\r\nExpect: 100-continue\r\n"
                                    "Range: bytes=0-1\r\nCookie: a=b\r\n"),
                           {}, h));
    // plainHead drops Transfer-Encoding, Content-Encoding, Expect and Range, keeps Host and Cookie
    // in their order, and appends the decoded body length passed in (42).
    EXPECT_EQ(plainHead(h, 42),
              "POST /food_service/tbljson.php HTTP/1.1\r\nHost: x\r\nCookie: a=b\r\nContent-Length: 42\r\n\r\n");
}

TEST(ServiceParts, RangesAreCountedAndMergedIntoOne)
{
    // 2700 overlapping ranges. Parsing succeeds, and planning returns no error either: it flags
    // tooManyRanges and keeps no ranges.
    std::string many = "bytes=";
    for (int i = 0; i < 2700; ++i)
        many += (i ? "," : "") + std::to_string(i) + "-" + std::to_string(i + 100000);
    RequestHead h;
    ASSERT_FALSE(parseHead("GET /x HTTP/1.1\r\nRange: " + many + "\r\n\r\n", {}, h));
    RequestPlan p;
    ASSERT_FALSE(planRequest(h, {}, p));
    EXPECT_TRUE(p.tooManyRanges);
    EXPECT_TRUE(p.ranges.empty());

    // Ranges are kept as written: two closed ranges and the suffix "-3".
    ASSERT_FALSE(parseHead("GET /x HTTP/1.1\r\nRange: bytes=10-19, 5-7, -3\r\n\r\n", {}, h));
    ASSERT_FALSE(planRequest(h, {}, p));
    ASSERT_EQ(p.ranges.size(), 3u);
    // For a length of 100, the suffix -3 is 97-99, so the covering span runs from the smallest
    // start, 5, to the largest end, 99. For a length of 8, 10-19 starts past the end and is
    // dropped, and -3 becomes 5-7, so the span is 5-7.
    EXPECT_EQ(coveringRange(p.ranges, 100), std::make_pair(uint64_t(5), uint64_t(99)));
    EXPECT_EQ(coveringRange(p.ranges, 8), std::make_pair(uint64_t(5), uint64_t(7)));
    // A range that starts past the end of the body leaves nothing to cover, so the result is
    // empty.
    EXPECT_FALSE(coveringRange({ByteRange{200, std::nullopt}}, 100));
    // an invalid header is ignored, as if there were none
    ASSERT_FALSE(parseHead("GET /x HTTP/1.1\r\nRange: lines=1-2\r\n\r\n", {}, h));
    // A range unit other than bytes is neither an error nor counted as too many.
    ASSERT_FALSE(planRequest(h, {}, p));
    EXPECT_TRUE(p.ranges.empty());
    EXPECT_FALSE(p.tooManyRanges);
}

TEST(ServiceParts, ChunkedBodiesAreDecodedWithinTheirLimit)
{
    struct Case
    {
        const char* what;
        std::string wire;
        // The decoder's cap on the total decoded body, checked against each size line and against
        // the running sum.
        uint64_t limit;
        ChunkedDecoder::State state;
        // The bytes expected in the output when feeding stops. Data appended before an error stays
        // there.
        std::string body;
        int status;
    };
    // ffffff is refused at its size line, before any data arrives. Two chunks of 64 bytes go past
    // 100 only in their sum, so the first 64 are already written. 40 hex digits overflow, which
    // gives 413 even under a 1 GiB limit. "2" followed by "abc" writes "ab" and then fails where
    // the CRLF should be.
    const std::vector<Case> cases = {
        {"two chunks", "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n", 100, ChunkedDecoder::State::Done, "hello world",
         0},
        {"trailer", "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", 100, ChunkedDecoder::State::Done, "abc", 0},
        {"over the limit in one chunk", "ffffff\r\n", 100, ChunkedDecoder::State::Error, "", 413},
        {"over the limit in sum", "40\r\n" + std::string(64, 'a') + "\r\n40\r\n", 100, ChunkedDecoder::State::Error,
         std::string(64, 'a'), 413},
        {"size of 40 digits", std::string(40, 'f') + "\r\n", 1u << 30, ChunkedDecoder::State::Error, "", 413},
        {"no size", "\r\n", 100, ChunkedDecoder::State::Error, "", 400},
        {"data longer than its size", "2\r\nabc\r\n", 100, ChunkedDecoder::State::Error, "ab", 400},
        {"not finished", "5\r\nhel", 100, ChunkedDecoder::State::More, "hel", 0},
    };
    for (const Case& c : cases) {
        // whole, and byte by byte: the same outcome
        for (bool bytewise : {false, true}) {
            ChunkedDecoder d(c.limit);
            std::string body;
            ChunkedDecoder::State state = ChunkedDecoder::State::More;
            if (!bytewise) {
                size_t used = 0;
                state = d.feed(c.wire, body, used);
            } else {
                // Stops as soon as the state leaves More. used is reset for each one-byte feed,
                // because only the final state and the body are compared.
                for (size_t i = 0; i < c.wire.size() && state == ChunkedDecoder::State::More; ++i) {
                    size_t used = 0;
                    state = d.feed(std::string_view(c.wire).substr(i, 1), body, used);
                }
            }
            EXPECT_EQ(state, c.state) << c.what << (bytewise ? " (byte by byte)" : "");
            EXPECT_EQ(body, c.body) << c.what;
            // In the More and Done cases the expected status is 0.
            EXPECT_EQ(d.error().status, c.status) << c.what;
        }
    }
    // a following request stays unread
    ChunkedDecoder d(100);
    std::string body;
    size_t used = 0;
    const std::string wire = "1\r\na\r\n0\r\n\r\nGET / HTTP/1.1\r\n";
    // used counts the bytes consumed up to the CRLF that ends the last chunk, so a pipelined
    // request after it is left for the next read.
    EXPECT_EQ(d.feed(wire, body, used), ChunkedDecoder::State::Done);
    EXPECT_EQ(wire.substr(used), "GET / HTTP/1.1\r\n");
}

TEST(ServiceParts, MultipartFormsAreReadAsTheClientsWriteThem)
{
    // The media type is matched without regard to case, and a quoted boundary is unquoted, spaces
    // and colon included. No boundary parameter, a 71-character one, or a type other than
    // multipart/form-data all give an empty string.
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=abc"), "abc");
    EXPECT_EQ(multipartBoundary("Multipart/Form-Data; charset=x; boundary=\"a b:c\""), "a b:c");
    EXPECT_EQ(multipartBoundary("multipart/form-data"), "");
    EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=" + std::string(71, 'a')), "");
    EXPECT_EQ(multipartBoundary("text/plain; boundary=abc"), "");

    std::vector<FormPart> parts;
    std::string error;
    // the client's form: GBK bytes, no file names, no part types
    const std::string client =
        "--b1\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n123\r\n"
        "--b1\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n\xb1\xea\xcc\xe2\r\n--b1--\r\n";
    // parts is reused across calls. The sizes of 2 and then 1 show that each parse replaces its
    // contents rather than appending.
    ASSERT_TRUE(parseMultipart(client, "b1", {}, parts, error)) << error;
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "token");
    EXPECT_EQ(parts[0].data, "123");
    EXPECT_EQ(parts[1].data, "\xb1\xea\xcc\xe2");
    // a browser's upload: preamble, file name, part type, data with line ends
    const std::string browser =
        "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
        "Content-Type: image/png\r\n\r\n\x89PNG\r\n\r\n--Xy\r\n--XyZ--\r\nepilogue";
    // Preamble and epilogue are skipped. The line "--Xy" is only a prefix of the delimiter, so it
    // stays in the data, and the CRLF before the real delimiter belongs to the delimiter, not to
    // the data.
    ASSERT_TRUE(parseMultipart(browser, "XyZ", {}, parts, error)) << error;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].filename, "a.png");
    EXPECT_EQ(parts[0].contentType, "image/png");
    EXPECT_EQ(parts[0].data, "\x89PNG\r\n\r\n--Xy");

    struct Bad
    {
        const char* what;
        std::string body;
    };
    // Each body is refused: it is unterminated, lacks a name, has a disposition other than
    // form-data, has a broken quote, or has a part head longer than the limit.
    const std::vector<Bad> bad = {
        {"no delimiter", "hello"},
        {"not closed", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue"},
        {"no name", "--b\r\nContent-Disposition: form-data\r\n\r\nv\r\n--b--"},
        {"not form-data", "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--b--"},
        {"unclosed quote", "--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--b--"},
        {"headers too long", "--b\r\nX: " + std::string(5000, 'a') + "\r\n\r\nv\r\n--b--"},
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(parseMultipart(b.body, "b", {}, parts, error)) << b.what;
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nv\r\n";
    // 300 well-formed fields are refused by count alone, with a message of its own.
    EXPECT_FALSE(parseMultipart(many + "--b--", "b", {}, parts, error));
    EXPECT_EQ(error, "too many form fields");

    // what is written is read back the same
    const std::vector<FormPart> fields = {{"a\"b", "", "", "x\r\ny"},
                                          {"image", "c\\d.png", "image/png", std::string(3, '\0')}};
    ASSERT_TRUE(parseMultipart(writeMultipart(fields, "zz"), "zz", {}, parts, error)) << error;
    ASSERT_EQ(parts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(parts[i].name, fields[i].name);
        EXPECT_EQ(parts[i].filename, fields[i].filename);
        EXPECT_EQ(parts[i].contentType, fields[i].contentType);
        EXPECT_EQ(parts[i].data, fields[i].data);
    }
}

// The uploads' rows: flat objects only, the members asked for only; nesting is refused at once
// (8 MB of '[' once took ~400 MB); numbers checked by a linear scanner (a 30,000-digit value once
// crashed the service in a recursive regular expression) and against their column.
TEST(ServiceParts, UploadRowsAndNumbersAreReadInOnePass)
{
    UploadRows rows;
    std::string error;
    // The member "x" is not among those asked for, yet its array still refuses the whole input at
    // once.
    EXPECT_FALSE(
        rows.parse(R"js( [ {"FOODID":"101001","foodname":"粳米\"(标一)","ENERGY":346.5,"x":[1],"Skip":{"a":1}} ] )js",
                   {"FOODID", "FOODNAME", "ENERGY"}, error));
    EXPECT_EQ(error, "nested value");
    // Member names match without regard to case (foodname fills FOODNAME). Escapes are decoded,
    // including a surrogate pair into one 4-byte UTF-8 sequence. Numbers keep their source text,
    // trailing zero included. The empty object gives a row whose values are all empty.
    ASSERT_TRUE(rows.parse(
        R"([{"FOODID":"101001","foodname":"粳米\"\u6807\ud83d\ude00","ENERGY":346.50,"Other":"x","FOODID":"2"},{}])",
        {"FOODID", "FOODNAME", "ENERGY"}, error))
        << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value("foodid"), "101001"); // the first of two equal names
    EXPECT_EQ(rows[0].value("FOODNAME"), "粳米\"标\xF0\x9F\x98\x80");
    EXPECT_EQ(rows[0].value("ENERGY"), "346.50");
    EXPECT_EQ(rows[0].value("Other"), "");
    EXPECT_EQ(rows[1].value("FOODID"), "");
    // An empty input is a success with no rows.
    EXPECT_TRUE(rows.parse("", {"a"}, error));
    EXPECT_TRUE(rows.empty());

    const std::string brackets(8 * 1024 * 1024, '[');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rows.parse(brackets, {"a"}, error));
    EXPECT_EQ(error, "nested array");
    // The 5-second bound checks that the refusal comes at the first nested '[' rather than after
    // building the brackets into a tree.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // In order: a top-level object, a non-object row, a trailing comma, a missing colon, an
    // unknown escape, a lone high surrogate, a leading zero, text after the array, and a raw line
    // break inside a string.
    for (const char* bad : {"{}", "[1]", "[{\"a\":1,}]", "[{\"a\" 1}]", "[{\"a\":\"\\x\"}]", "[{\"a\":\"\\ud800\"}]",
                            "[{\"a\":01}]", "[{\"a\":1}] x", "[{\"a\":\"line\nbreak\"}]"})
        EXPECT_FALSE(rows.parse(bad, {"a"}, error)) << bad;

    const std::string digits(30000, '9');
    EXPECT_TRUE(isPlainNumber(digits));
    // A sign (even "+"), a bare leading or trailing dot, and an exponent are all accepted.
    for (const char* n : {"0", "-1.5", "+.5", "5.", "1e10", "1.2E-3"})
        EXPECT_TRUE(isPlainNumber(n)) << n;
    // Every string needs digits in its mantissa, and in its exponent when it has one. Hex, spaces
    // and a decimal comma are refused.
    for (const char* n : {"", "-", ".", "1e", "1.2.3", "0x1F", " 1", "1,5", "e5"})
        EXPECT_FALSE(isPlainNumber(n)) << n;
    // Precision 12 with scale 2 leaves 10 integer digits.
    const NumberColumn price{NumberColumn::Decimal, 12, 2};
    const NumberColumn amount{NumberColumn::Float, 0, 0};
    const NumberColumn count{NumberColumn::Integer, 10, 0};
    EXPECT_TRUE(numberFits("9999999999.99", price));
    // Leading zeros are not counted: 0009999999999 has 10 significant integer digits. A third
    // decimal place is not refused either.
    EXPECT_TRUE(numberFits("0009999999999.999", price));
    // 11 integer digits exceed the 10 allowed. An exponent form is refused for a decimal column
    // even when its value would fit.
    EXPECT_FALSE(numberFits("99999999999", price));
    EXPECT_FALSE(numberFits("1e3", price));
    EXPECT_TRUE(numberFits("346.5", amount));
    // 30,000 nines pass isPlainNumber but do not fit a Float column.
    EXPECT_FALSE(numberFits(digits, amount));
    // Precision 10 allows 2147483647 (10 digits) and refuses 11 digits.
    EXPECT_TRUE(numberFits("2147483647", count));
    EXPECT_FALSE(numberFits("12345678901", count));
}

TEST(ServiceParts, ValuesAreBoundByTheirColumns)
{
    // Text limit of 4 characters and 16 bytes. Four CJK characters are 12 bytes in UTF-8, so the
    // character count decides them.
    ColumnLimit name;
    name.kind = ColumnLimit::Text;
    name.maxChars = 4;
    name.maxBytes = 16;
    // Precision 14 with scale 2 leaves 12 integer digits, so the 13-digit 1000000000000 is out of
    // range.
    ColumnLimit points;
    points.kind = ColumnLimit::Decimal;
    points.precision = 14;
    points.scale = 2;
    struct Case
    {
        const ColumnLimit& column;
        std::string value;
        // Whether the value arrives as a number rather than as quoted text. "150.5" fits either
        // way.
        bool number;
        Fit fit;
    };
    const std::vector<Case> cases = {
        {name, "abcd", false, Fit::Ok},
        {name, "幼儿园一", false, Fit::Ok},
        {name, "abcde", false, Fit::TooLong},
        {name, "幼儿园一二", false, Fit::TooLong},
        {points, "150.5", false, Fit::Ok},
        {points, "150.5", true, Fit::Ok},
        {points, "1000000000000", true, Fit::OutOfRange},
        {points, "", false, Fit::Ok}, // left to the database's conversion, as always
        {points, std::string(100, 'x'), false, Fit::OutOfRange},
        {ColumnLimit{}, std::string(100000, 'x'), false, Fit::Ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitsColumn(c.column, c.value, c.number), c.fit) << c.value.substr(0, 20);
}

TEST(ServiceParts, ImagesDeclareTheirSize)
{
    const std::string png =
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + be32(30000) + be32(30000) + std::string(5, '\0');
    // pixels() is width times height: 30000 × 30000 = 900,000,000, a size declared in a few bytes
    // of header.
    EXPECT_EQ(declaredImageSize(png).pixels(), 900000000u);
    // The APP0 segment is skipped by its length field before the frame header is read.
    std::string jpeg = "\xFF\xD8\xFF\xE0" + std::string("\x00\x04\x00\x00", 4) + "\xFF\xC0" +
                       std::string("\x00\x0b\x08", 3) + std::string("\x4e\x20\x03\xe8", 4) +
                       std::string("\x01\x01\x11\x00", 4) + "\xFF\xDA";
    // The frame header holds the height before the width, and the test expects 20000 and 1000.
    const ImageSize j = declaredImageSize(jpeg);
    EXPECT_TRUE(j.known);
    EXPECT_EQ(j.width, 1000u);
    EXPECT_EQ(j.height, 20000u);
    // a small screen with a frame far outside it
    std::string gif = "GIF89a" + std::string("\x01\x00\x01\x00\x00\x00\x00", 7) + "\x2C" +
                      std::string("\x00\x00\x00\x00", 4) + std::string("\x30\x75\x30\x75\x00", 5) + "\x02" +
                      std::string("\x01\x00\x00", 3) + "\x3B";
    EXPECT_EQ(declaredImageSize(gif).width, 30000u);
    const std::string side("\x2F\x75\x00", 3); // 29999 + 1
    // VP8X stores its width and height as 24-bit values one less than the size.
    std::string webp = "RIFF" + std::string(4, '\0') + "WEBPVP8X" + std::string(8, '\0') + side + side;
    EXPECT_EQ(declaredImageSize(webp).width, 30000u);
    EXPECT_EQ(declaredImageSize(webp).height, 30000u);
    // headers that end before the size: nothing a viewer could decode
    EXPECT_FALSE(declaredImageSize(std::string("\xFF\xD8\xFF\xE0", 4)).known);
    EXPECT_FALSE(declaredImageSize(std::string("RIFF\0\0\0\0WEBPVP8 ", 16)).known);
    EXPECT_TRUE(declaredImageSize(std::string("GIF89a\1\0\1\0", 10)).known);
}

// Seeds never used give way before seeds in use, so a flood from many addresses cannot push
// out the seed of an open window; all addresses together are held to one issue rate.
TEST(ServiceParts, TokenFloodKeepsTheSeedsInUse)
{
    // Capacity 100, and the test expects size() to stay there. A token that verify accepts is the
    // issued window plus the store's first constructor argument.
    TokenStore store(52013, std::chrono::hours(12), 100);
    // Rates raised far above the loop's count, so only the capacity limits the first store.
    store.setIssueRate(1000000, 1000000);
    store.setGlobalIssueRate(1000000, 1000000);
    const int64_t window = *store.issueFor("127.0.0.1");
    ASSERT_EQ(store.verify(std::to_string(window + 52013)), TokenStore::Verdict::Ok);
    // i/60 repeats each address 60 times, which gives 1700 distinct addresses, far more than the
    // 100 seeds the store can hold.
    for (int i = 0; i < 102000; ++i)
        store.issueFor("127.0." + std::to_string(i / 60 / 250) + "." + std::to_string(i / 60 % 250));
    EXPECT_EQ(store.size(), 100u);
    EXPECT_EQ(store.verify(std::to_string(window + 52013)), TokenStore::Verdict::Ok);

    TokenStore limited(52013, std::chrono::hours(12), 1000);
    limited.setIssueRate(1000000, 1000000);
    // Each address keeps its generous own rate. With the global rate set to (1, 10), only 10 of 50
    // distinct addresses get a token.
    limited.setGlobalIssueRate(1, 10);
    int issued = 0;
    for (int i = 0; i < 50; ++i)
        issued += limited.issueFor("10.0.0." + std::to_string(i)).has_value();
    EXPECT_EQ(issued, 10);
}

TEST(ServiceParts, SessionFloodKeepsTheSessionsInUse)
{
    // Capacity 5. The third argument is the absolute lifetime checked at the end of the test.
    EditorSessions sessions(std::chrono::hours(8), 5, std::chrono::hours(12));
    EditorSession s;
    // The session of a second unit, opened before the flood, which must survive it.
    const std::string other = sessions.open("2", s);
    ASSERT_TRUE(sessions.find(other));
    // 10050 sign-ins of one unit keep the store at 5 entries without evicting the other unit's
    // session.
    for (int i = 0; i < 10050; ++i)
        sessions.open("1", s);
    EXPECT_EQ(sessions.size(), 5u);
    EXPECT_TRUE(sessions.find(other));

    // signing in again with the old cookie replaces that session, keeping its upload folder
    EditorSession first, second;
    const std::string a = sessions.open("3", first);
    // The first charge with these arguments succeeds. After carrying over, the same charge on the
    // replacing session fails.
    ASSERT_TRUE(sessions.chargeUpload(a, 10, 15, 10));
    // Passing the old id as the third argument retires a and hands its upload folder and count to
    // b.
    const std::string b = sessions.open("3", second, a);
    EXPECT_FALSE(sessions.find(a));
    EXPECT_TRUE(sessions.find(b));
    EXPECT_EQ(second.uploadKey, first.uploadKey);
    EXPECT_FALSE(sessions.chargeUpload(b, 10, 15, 10)); // the count carried over
    // another unit's cookie replaces nothing
    EditorSession third;
    // The cookie belongs to unit 3, so a sign-in of unit 4 leaves b open.
    sessions.open("4", third, b);
    EXPECT_TRUE(sessions.find(b));

    // an absolute lifetime, however busy the session
    EditorSessions short_(std::chrono::hours(8), 10, std::chrono::seconds(1));
    const std::string id = short_.open("1", s);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Keeps looking the session up for up to 10 seconds. Each find is a use, yet the session still
    // ends after its 1-second absolute lifetime.
    while (short_.find(id) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(short_.find(id));
}
