/*
 * Decides whether uploaded bytes are an image worth keeping. The checks are a byte limit, a known
 * kind by the leading signature, and, when the header declares dimensions, a nonzero size within a
 * pixel limit. imageMime maps the chosen extension back to a MIME type.
 */
#include "content/image_checks.h"

#include "parts/image_size.h"

#include <string_view>

namespace svc {

std::string imageKind(const std::string& b)
{
    auto starts = [&](std::string_view sig, size_t at = 0) {
        return b.size() >= at + sig.size() && b.compare(at, sig.size(), sig) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts("\xFF\xD8\xFF"))
        return "jpg";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    // WebP is a RIFF container with the WEBP tag at offset 8.
    if (starts("RIFF") && starts("WEBP", 8))
        return "webp";
    return {};
}

const char* imageMime(const std::string& ext)
{
    if (ext == "png")
        return "image/png";
    if (ext == "jpg")
        return "image/jpeg";
    if (ext == "gif")
        return "image/gif";
    // Any extension other than the first three is treated as WebP.
    return "image/webp";
}

ImageVerdict checkUploadedImage(const std::string& bytes, size_t maxBytes, uint64_t maxPixels)
{
    if (bytes.empty() || bytes.size() > maxBytes)
        return {{}, "图片不能超过 " + std::to_string(maxBytes / (1024 * 1024)) + " MB"};
    const std::string kind = imageKind(bytes);
    if (kind.empty())
        return {{}, "只能上传 PNG、JPEG、GIF 或 WebP 图片"};
    const parts::ImageSize size = parts::declaredImageSize(bytes);
    // Images whose header declares no size are accepted on the byte limit alone.
    if (size.known && (size.width == 0 || size.height == 0 || size.pixels() > maxPixels))
        return {{},
                "图片尺寸过大(" + std::to_string(size.width) + "×" + std::to_string(size.height) + "),不能超过 " +
                    std::to_string(maxPixels / 1000000) + " 百万像素"};
    return {kind, {}};
}

} // namespace svc
