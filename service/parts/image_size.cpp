/*
 * Reads an upload's pixel size from its leading bytes without decoding it. declaredImageSize picks
 * a reader by the leading signature, and each reader walks only that format's headers. The readers
 * check the length before reading, so truncated input yields an unknown size or the largest size
 * seen so far. The byte helpers go through unsigned char so values above 0x7F do not sign-extend.
 */
#include "image_size.h"

#include <algorithm>

namespace svc::parts {

namespace {

uint32_t byteAt(std::string_view b, size_t i)
{
    return static_cast<unsigned char>(b[i]);
}

uint32_t be16(std::string_view b, size_t i)
{
    return (byteAt(b, i) << 8) | byteAt(b, i + 1);
}

uint32_t le16(std::string_view b, size_t i)
{
    return byteAt(b, i) | (byteAt(b, i + 1) << 8);
}

uint32_t be32(std::string_view b, size_t i)
{
    return (be16(b, i) << 16) | be16(b, i + 2);
}

uint32_t le24(std::string_view b, size_t i)
{
    return byteAt(b, i) | (byteAt(b, i + 1) << 8) | (byteAt(b, i + 2) << 16);
}

bool startsWith(std::string_view b, std::string_view sig, size_t at = 0)
{
    return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
}

// known is set for any size found, even one with a zero width or height.
ImageSize sized(uint64_t w, uint64_t h)
{
    return ImageSize{true, w, h};
}

ImageSize png(std::string_view b)
{
    // signature, then the IHDR chunk: length, type, width, height (big-endian)
    if (b.size() < 24 || b.substr(12, 4) != "IHDR")
        return {};
    return sized(be32(b, 16), be32(b, 20));
}

ImageSize jpeg(std::string_view b)
{
    ImageSize size;
    // Starts behind the first two-byte marker, already matched by the signature check.
    size_t i = 2;
    while (i + 4 <= b.size()) {
        if (byteAt(b, i) != 0xFF)
            return size; // not a marker: the stream is broken here
        const uint32_t marker = byteAt(b, i + 1);
        if (marker == 0xFF) {
            // One step, so the next pass treats the following 0xFF as the start of the marker.
            ++i; // fill byte
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2; // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return size; // end of image, or the scan: every frame header comes before it
        // The length counts its own two bytes but not the marker, hence the step of 2 + length
        // below; a length under 2 would not advance.
        const uint32_t length = be16(b, i + 2);
        if (length < 2)
            return size;
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame && i + 9 <= b.size()) {
            // precision, height, width
            const uint64_t h = be16(b, i + 5);
            const uint64_t w = be16(b, i + 7);
            // With several frame headers the width and the height are each kept at the largest
            // seen, separately.
            size = sized(std::max(size.width, w), std::max(size.height, h));
        }
        i += 2 + length;
    }
    return size;
}

ImageSize gif(std::string_view b)
{
    if (b.size() < 10)
        return {};
    uint64_t w = le16(b, 6), h = le16(b, 8);
    ImageSize size = sized(w, h);
    if (b.size() < 13)
        return size;
    size_t i = 13;
    const uint32_t flags = byteAt(b, 10);
    // The colour table takes 3 << (n + 1) bytes for the low three flag bits n: n = 7 gives 768
    // bytes.
    if (flags & 0x80)
        i += 3u << ((flags & 7) + 1);
    // Blocks: extensions and images (each image's extent may pass the screen), up to the trailer.
    auto skipSubBlocks = [&](size_t& at) {
        while (at < b.size()) {
            const uint32_t n = byteAt(b, at);
            at += 1 + n;
            if (n == 0)
                return true;
        }
        // False when the bytes end before the zero-length terminator; the walk then stops with
        // what it has.
        return false;
    };
    while (i < b.size()) {
        const uint32_t kind = byteAt(b, i);
        if (kind == 0x3B)
            break;
        if (kind == 0x21) {
            // Skips the introducer and the label byte before the sub-blocks.
            i += 2;
            if (!skipSubBlocks(i))
                break;
        } else if (kind == 0x2C) {
            if (i + 10 > b.size())
                break;
            // A frame's extent is its left offset plus its width (top plus height below), summed
            // in 64 bits: a frame at 100 with width 50 makes the width at least 150, even on a
            // 120-wide screen.
            w = std::max<uint64_t>(w, uint64_t(le16(b, i + 1)) + le16(b, i + 5));
            h = std::max<uint64_t>(h, uint64_t(le16(b, i + 3)) + le16(b, i + 7));
            const uint32_t local = byteAt(b, i + 9);
            i += 10;
            if (local & 0x80)
                i += 3u << ((local & 7) + 1);
            i += 1; // code size
            if (!skipSubBlocks(i))
                break;
        } else {
            break;
        }
    }
    return sized(w, h);
}

ImageSize webp(std::string_view b)
{
    if (b.size() < 30)
        return {};
    const std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X")
        return sized(uint64_t(le24(b, 24)) + 1, uint64_t(le24(b, 27)) + 1);
    if (chunk == "VP8L") {
        if (byteAt(b, 20) != 0x2F)
            return {};
        const uint32_t bits = byteAt(b, 21) | (byteAt(b, 22) << 8) | (byteAt(b, 23) << 16) | (byteAt(b, 24) << 24);
        // Width and height minus one are packed as 14-bit fields behind the signature byte, width
        // in the low bits: a low field of 99 gives width 100.
        return sized(uint64_t(bits & 0x3FFF) + 1, uint64_t((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8 ") {
        // frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height
        if (byteAt(b, 23) != 0x9D || byteAt(b, 24) != 0x01 || byteAt(b, 25) != 0x2A)
            return {};
        // Masking drops the top two bits of each 16-bit field, leaving the 14-bit size.
        return sized(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
    }
    return {};
}

} // namespace

ImageSize declaredImageSize(std::string_view b)
{
    if (startsWith(b, "\x89PNG\r\n\x1a\n"))
        return png(b);
    if (startsWith(b, "\xFF\xD8\xFF"))
        return jpeg(b);
    if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a"))
        return gif(b);
    if (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8))
        return webp(b);
    return {};
}

} // namespace svc::parts
