#pragma once

// The service's own reader of multipart/form-data bodies (RFC 7578): every POST of the
// service sends its fields that way. One pass over the body, bounded parts and part headers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace svc::parts {

/** One field of a form. */
struct FormPart
{
    std::string name;
    std::string filename;    ///< empty unless the part names a file
    std::string contentType; ///< the part's own Content-Type, if any
    std::string data;        ///< the bytes as sent
};

struct MultipartLimits
{
    size_t maxParts = 256;            ///< fields of one form
    size_t maxPartHeaderBytes = 4096; ///< the header lines of one part together
};

/// The boundary of a "multipart/form-data; boundary=..." content type (quoted or not, 1 to 70
/// characters); empty for another type or a missing or malformed boundary.
std::string multipartBoundary(std::string_view contentType);

/// True when the content type is multipart/form-data (whatever its parameters).
bool isMultipartForm(std::string_view contentType);

/// Reads the parts of a body. False with a short reason (never echoing the body) when it is
/// not a well-formed form: no opening or closing delimiter, a part without a
/// "Content-Disposition: form-data" header naming it, too many parts, part headers too long.
bool parseMultipart(std::string_view body, std::string_view boundary, const MultipartLimits& limits,
                    std::vector<FormPart>& parts, std::string& error);

/// Writes parts as a multipart/form-data body with the given boundary (tests and the fuzz
/// target's round trip).
std::string writeMultipart(const std::vector<FormPart>& parts, std::string_view boundary);

} // namespace svc::parts
