// libFuzzer target over the request parts the service reads itself: the request head (request
// line, headers, framing, ranges) and the plain head handed on, chunked bodies, multipart forms,
// the uploads' JSON rows and numbers, and the sizes images declare. The first byte picks the
// reader, the rest is its input.
// Properties: no crash (the sanitizers watch memory and undefined behaviour); time linear in the
// input; a chunked body decodes the same whole and in two pieces; a plain head and a written
// form read back to what they were made from; rows read twice read the same.
#include "parts/image_size.h"
#include "parts/multipart.h"
#include "parts/request_head.h"
#include "parts/upload_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace svc::parts;

double cpuMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

void head(std::string_view in)
{
    const size_t end = findHeadEnd(in, 0);
    if (end == std::string_view::npos)
        return;
    HeadLimits limits;
    limits.maxBytes = 1 << 20;
    limits.maxHeaders = 10000;
    RequestHead h;
    if (parseHead(in.substr(0, end), limits, h))
        return;
    RequestPlan plan;
    if (!planRequest(h, {}, plan)) {
        if (plan.ranges.size() > 4)
            broken("more ranges kept than allowed");
        coveringRange(plan.ranges, uint64_t(in.size()));
    }
    // The plain head reads back to the same request line and the headers it kept.
    const std::string plain = plainHead(h, 7);
    RequestHead again;
    if (parseHead(plain, limits, again))
        broken("plain head does not parse");
    if (again.method != h.method || again.target != h.target || again.version != h.version)
        broken("plain head changed the request line");
    const std::string* length = again.find("Content-Length");
    if (!length || *length != "7" || again.count("Content-Length") != 1 || again.find("Transfer-Encoding") ||
        again.find("Content-Encoding") || again.find("Range") || again.find("Expect"))
        broken("plain head keeps framing headers");
}

void chunked(std::string_view in)
{
    if (in.empty())
        return;
    const size_t split = size_t(static_cast<unsigned char>(in[0])) % (in.size() + 1);
    in.remove_prefix(1);
    ChunkedDecoder whole(1 << 16);
    std::string a;
    size_t usedA = 0;
    const auto stateA = whole.feed(in, a, usedA);
    ChunkedDecoder parts(1 << 16);
    std::string b;
    size_t used1 = 0, used2 = 0;
    const std::string_view first = in.substr(0, std::min(split, in.size()));
    auto stateB = parts.feed(first, b, used1);
    if (stateB == ChunkedDecoder::State::More && used1 == first.size())
        stateB = parts.feed(in.substr(first.size()), b, used2);
    else
        used2 = 0;
    if (stateA != stateB || a != b || (stateA == ChunkedDecoder::State::Done && usedA != used1 + used2))
        broken("chunked body decodes differently in two pieces");
    if (a.size() > (1 << 16))
        broken("chunked body past its limit");
}

void multipart(std::string_view in)
{
    // the boundary: the first line, if it is one
    const size_t eol = in.find('\n');
    const std::string boundary =
        multipartBoundary("multipart/form-data; boundary=" + std::string(in.substr(0, std::min<size_t>(eol, 80))));
    const std::string b = boundary.empty() ? std::string("b0undary") : boundary;
    std::vector<FormPart> parts;
    std::string error;
    MultipartLimits limits;
    if (!parseMultipart(in, b, limits, parts, error))
        return;
    if (parts.size() > limits.maxParts)
        broken("more parts than allowed");
    // Written back, quotes and backslashes of names are escaped: the headers may grow.
    MultipartLimits roomy = limits;
    roomy.maxPartHeaderBytes = 3 * limits.maxPartHeaderBytes + 256;
    std::vector<FormPart> again;
    if (!parseMultipart(writeMultipart(parts, b), b, roomy, again, error))
        broken("written form does not parse");
    if (again.size() != parts.size())
        broken("written form has another number of parts");
    for (size_t i = 0; i < parts.size(); ++i)
        if (again[i].name != parts[i].name || again[i].data != parts[i].data || again[i].filename != parts[i].filename)
            broken("written form reads back otherwise");
}

void rows(std::string_view in)
{
    static const std::vector<std::string> wanted = {"FOODID", "foodname", "ENERGY", "price", "area"};
    UploadRows a, b;
    std::string error;
    const bool okA = a.parse(in, wanted, error);
    const bool okB = b.parse(in, wanted, error);
    if (okA != okB || a.size() != b.size())
        broken("rows read twice differ");
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t k = 0; k < wanted.size(); ++k) {
            if (a[i].value(k) != b[i].value(wanted[k]))
                broken("a member by position and by name differ");
            const std::string& v = a[i].value(k);
            if (isPlainNumber(v))
                numberFits(v, NumberColumn{NumberColumn::Decimal, 12, 2});
        }
}

void numbers(std::string_view in)
{
    const bool plain = isPlainNumber(in);
    const bool fits = numberFits(in, NumberColumn{NumberColumn::Float, 0, 0});
    if (fits && !plain)
        broken("a number that is none fits its column");
    if (fits && in.size() > 64)
        broken("a number longer than 64 characters fits");
}

void image(std::string_view in)
{
    const ImageSize s = declaredImageSize(in);
    if (!s.known && (s.width || s.height))
        broken("unknown size with a width");
}

/// Reads the input with the reader its first byte picks; returns this thread's processor time.
double readOnce(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const double start = cpuMicros();
    switch (data[0] % 6) {
    case 0:
        head(input);
        break;
    case 1:
        chunked(input);
        break;
    case 2:
        multipart(input);
        break;
    case 3:
        rows(input);
        break;
    case 4:
        numbers(input);
        break;
    default:
        image(input);
        break;
    }
    return cpuMicros() - start;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Linear time: a constant plus a cost per byte (sanitizers included), in this thread's
    // processor time. A busy shared machine now and then charges a run far more than it took:
    // only an input that passes the bound three times running is slow.
    const double bound = 100000.0 + 50.0 * double(size);
    double us = readOnce(data, size);
    for (int again = 0; again < 2 && us > bound; ++again)
        us = std::min(us, readOnce(data, size));
    if (us > bound) {
        std::fprintf(stderr, "too slow: %zu bytes took %.0f us (bound %.0f us)\n", size, us, bound);
        std::abort();
    }
    return 0;
}
