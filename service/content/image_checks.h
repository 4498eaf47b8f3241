#pragma once

// What an image uploaded from the editor must be: one of the image kinds a browser shows, by
// its signature, not too large in bytes nor in the size it declares.
#include <cstddef>
#include <cstdint>
#include <string>

namespace svc {

/// The image kind of the bytes by their signature: "png", "jpg", "gif", "webp" or empty.
std::string imageKind(const std::string& bytes);
/// The MIME type of an image extension ("png", "jpg", "gif", "webp").
const char* imageMime(const std::string& ext);

/** The verdict on an uploaded image: its kind, or the refusal's text. */
struct ImageVerdict
{
    std::string kind;    ///< the file extension to keep it under; empty when refused
    std::string refusal; ///< why it is refused (Chinese); empty when accepted
};

/// Checks an upload: at most maxBytes, a known kind, and when its header declares a size, a
/// size other than zero of at most maxPixels (a viewer would decode that much, whatever the
/// file's size).
ImageVerdict checkUploadedImage(const std::string& bytes, size_t maxBytes, uint64_t maxPixels);

} // namespace svc
