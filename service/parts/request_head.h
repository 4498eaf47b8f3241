#pragma once

// The request head as the service reads it off the connection, before the HTTP library sees
// anything: where the head ends, its request line and headers (counted and bounded), how the
// body is framed, the byte ranges asked for, and the plain head handed on. Pure functions over
// bytes, linear in their input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svc::parts {

/** The bounds of one request head. */
struct HeadLimits
{
    size_t maxBytes = 32 * 1024; ///< request line and header lines together, line ends included
    size_t maxHeaders = 64;      ///< header lines
    size_t maxTarget = 4096;     ///< the request target (path and query)
};

struct Header
{
    std::string name;
    std::string value; ///< blanks around it taken off
};

/** A request line and its headers. */
struct RequestHead
{
    std::string method;
    std::string target;
    std::string version;
    std::vector<Header> headers;

    /// The first header of that name (ASCII case ignored); null when absent.
    const std::string* find(std::string_view name) const;
    /// How many headers have that name.
    size_t count(std::string_view name) const;
    /// The target up to its query ('?'), as sent (still percent-encoded).
    std::string_view path() const;
};

/** A refused head: the HTTP status, the reason class (ERR_<code>) and a short text. */
struct HeadError
{
    int status = 0;
    std::string code;
    std::string text;

    explicit operator bool() const { return status != 0; }
};

/// The offset just behind the blank line that ends the head, looking from `from` on (callers
/// pass how far they looked before, so a head that arrives byte by byte is scanned once);
/// npos while the head is not complete.
size_t findHeadEnd(std::string_view buffer, size_t from);

/// Parses a complete head (up to and with its blank line): request line, then header lines
/// "Name: value", each ended by CRLF. Refuses more bytes, headers or a longer target than the
/// limits allow, a line without a colon, folded lines and control characters.
HeadError parseHead(std::string_view head, const HeadLimits& limits, RequestHead& out);

/** One range of a Range header: "first-last", "first-" or "-suffix". */
struct ByteRange
{
    std::optional<uint64_t> first;
    std::optional<uint64_t> last; ///< with first: the last byte; without: the suffix length
};

/** What the head says about the body and the connection, checked against the service's rules. */
struct RequestPlan
{
    enum class Body { None, Length, Chunked };
    Body body = Body::None;
    uint64_t length = 0;           ///< Body::Length: the declared length
    bool expectContinue = false;   ///< the client waits for "100 Continue" before the body
    bool keepAlive = true;         ///< HTTP/1.1 without "Connection: close", or 1.0 with keep-alive
    std::vector<ByteRange> ranges; ///< the Range header's ranges (empty without one or when invalid)
    bool tooManyRanges = false;    ///< more ranges than the limit (ranges then empty)
};

/** The service's rules for a head. */
struct PlanLimits
{
    uint64_t maxBody = 8 * 1024 * 1024; ///< largest body, whatever its framing
    size_t maxRanges = 4;               ///< ranges of one Range header
};

/// Checks method (GET, HEAD, POST), version (HTTP/1.0, 1.1), target, body framing
/// (Content-Length or chunked, never both, never another transfer coding), the declared body
/// length, the content coding (none: a request body is never decompressed; the charset labels
/// the client sends in that header, gbk and utf8, are no coding) and the Range header.
HeadError planRequest(const RequestHead& head, const PlanLimits& limits, RequestPlan& out);

/// The head handed on: request line and headers as parsed, without the framing, coding,
/// expectation and range headers, with "Content-Length: bodyLength" instead.
std::string plainHead(const RequestHead& head, uint64_t bodyLength);

/// The one range that covers every requested range of a resource of `size` bytes (ranges may
/// be merged into one reply); nullopt when none of them lies inside it.
std::optional<std::pair<uint64_t, uint64_t>> coveringRange(const std::vector<ByteRange>& ranges, uint64_t size);

/**
 * Decodes a chunked body as it arrives: chunk sizes (hexadecimal, with optional extensions),
 * data, the closing chunk and the trailer lines. The decoded length, a size line and the
 * trailer are bounded.
 */
class ChunkedDecoder
{
public:
    enum class State { More, Done, Error };

    explicit ChunkedDecoder(uint64_t maxBody, size_t maxTrailerBytes = 8 * 1024)
        : m_maxBody(maxBody), m_maxTrailer(maxTrailerBytes)
    {
    }

    /// Takes bytes of the body; appends the data to out and sets used to the bytes taken
    /// (after Done the rest belongs to the next request).
    State feed(std::string_view in, std::string& out, size_t& used);
    /// Set with State::Error: 413 when the body is too large, 400 when malformed.
    const HeadError& error() const { return m_error; }

private:
    enum class Phase { Size, Extension, SizeEnd, Data, DataCr, DataLf, TrailerLine, TrailerLf, Done };
    State fail(int status, const char* code, const char* text);

    uint64_t m_maxBody;
    size_t m_maxTrailer;
    Phase m_phase = Phase::Size;
    uint64_t m_chunk = 0; ///< size being read, then the bytes of the chunk still to come
    int m_digits = 0;
    size_t m_lineBytes = 0; ///< bytes of the current size or trailer line
    size_t m_trailerBytes = 0;
    uint64_t m_total = 0;
    HeadError m_error;
};

/// True when a and b are equal without regard to ASCII case.
bool equalsNoCase(std::string_view a, std::string_view b);
/// The text without the blanks and tabs around it.
std::string_view trimBlanks(std::string_view s);

} // namespace svc::parts
