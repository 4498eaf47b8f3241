#pragma once

// The pixel size an image declares in its headers (PNG, JPEG, GIF, WebP), read without
// decoding it: an upload whose declared size passes the limit is refused before any viewer
// would decode it.
#include <cstdint>
#include <string_view>

namespace svc::parts {

struct ImageSize
{
    bool known = false; ///< false when the headers end before the size (nothing a viewer could decode)
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t pixels() const { return width * height; }
};

/// The largest width and height the image's headers declare: PNG IHDR; JPEG start-of-frame
/// segments before the scan; GIF logical screen and every frame's extent; WebP VP8, VP8L and
/// VP8X canvas. Linear in the bytes.
ImageSize declaredImageSize(std::string_view bytes);

} // namespace svc::parts
