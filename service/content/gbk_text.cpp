/*
 * Converts text between GBK and UTF-8 with iconv. A Converter owns one iconv descriptor for the
 * length of a call and closes it when the call returns. toUtf8 converts the whole input in one
 * iconv call and gives up on any error. fromUtf8 instead feeds iconv one UTF-8 sequence at a time,
 * so a character GBK cannot hold can be replaced by a numeric character reference while conversion
 * goes on.
 */
#include "content/gbk_text.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace svc::gbk_text {

namespace {

// Holds an iconv descriptor and closes it on destruction; cd is iconv_t(-1) when iconv_open
// failed, and every caller checks for that before using it.
struct Converter
{
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd != iconv_t(-1))
            iconv_close(cd);
    }
    iconv_t cd;
};

/// Length of the UTF-8 sequence that starts with byte c (0 when c cannot start one).
int utf8Length(unsigned char c)
{
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        return 2;
    if ((c & 0xF0) == 0xE0)
        return 3;
    if ((c & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Masks the lead byte's payload bits by sequence length, then appends six bits from each following
// byte; for E4 B8 AD: 0x4 << 12 | 0x38 << 6 | 0x2D = 0x4E2D = 20013. The caller must pass the
// length utf8Length gave.
unsigned codePoint(const char* p, int n)
{
    unsigned cp = static_cast<unsigned char>(p[0]) & (n == 1 ? 0x7F : n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (int i = 1; i < n; ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
    return cp;
}

} // namespace

std::optional<std::string> toUtf8(const std::string& gbk)
{
    Converter c("UTF-8", "GBK");
    if (c.cd == iconv_t(-1))
        return std::nullopt;
    // A two-byte GBK character becomes at most three UTF-8 bytes, so twice the input plus slack is
    // room enough; if iconv still ran out of room it would fail and the result would be nullopt.
    std::string out(gbk.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    // Any failure, including a truncated last character, gives nullopt rather than a partial
    // result.
    if (iconv(c.cd, &in, &inLeft, &dst, &outLeft) == size_t(-1) || inLeft != 0)
        return std::nullopt;
    // Cuts the buffer down to the bytes iconv actually wrote.
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> fromUtf8(const std::string& utf8)
{
    Converter c("GBK", "UTF-8");
    if (c.cd == iconv_t(-1))
        return std::nullopt;
    std::string out;
    out.reserve(utf8.size() + 16);
    size_t i = 0;
    // One GBK character needs at most two bytes, so eight is ample for one converted sequence.
    char buf[8];
    while (i < utf8.size()) {
        const int n = utf8Length(static_cast<unsigned char>(utf8[i]));
        // A byte that cannot start a sequence, or a sequence cut off by the end of the text, makes
        // the whole text invalid.
        if (n == 0 || i + n > utf8.size())
            return std::nullopt;
        char* in = const_cast<char*>(utf8.data() + i);
        size_t inLeft = size_t(n);
        char* dst = buf;
        size_t outLeft = sizeof buf;
        if (iconv(c.cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            // EILSEQ means the character has no GBK form; any other error aborts the conversion.
            if (errno != EILSEQ)
                return std::nullopt;
            // Resets the descriptor's shift state after the failed call before the next sequence
            // is fed.
            iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
            // For example U+1F600 is written as "&#128512;".
            out += "&#" + std::to_string(codePoint(utf8.data() + i, n)) + ";";
        } else {
            out.append(buf, sizeof buf - outLeft);
        }
        i += size_t(n);
    }
    return out;
}

} // namespace svc::gbk_text
