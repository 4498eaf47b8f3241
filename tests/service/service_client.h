#pragma once

#include <httplib.h>
#include <string>
#include <utility>
#include <vector>

/** A plain HTTP client for the test instance of the reference service. */
namespace svctest {

using Fields = std::vector<std::pair<std::string, std::string>>;

/// A client of the test service on 127.0.0.1.
httplib::Client client();
/// A fresh seed from gettoken.php (through the given path prefix, e.g. a test-hook prefix).
long long seed(const std::string& prefix = {});
/// A fresh signed token: seed plus the client offset.
std::string token();
/// The client offset the test service runs with (the test settings' secret).
long long offset();
/// A multipart POST with the fields in the given order.
httplib::Result post(const std::string& path, const Fields& fields);
/// POST to tbljson.php with a fresh token first, then the given fields.
httplib::Result table(const Fields& fields);
/// The text between the first "<name>" and the first "</name>"; empty when either is missing.
std::string extractTag(const std::string& text, const std::string& name);
/// Checksums of every service table, as one text (changes when any row changes).
std::string checksums();
/// The number of rows of a service table matching a condition (admin connection).
long long countRows(const std::string& table, const std::string& where = "1=1");
/// The smallest valid PNG image (1 x 1), for uploads.
inline const std::string kPng =
    std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33) +
    std::string("\0\0\0\nIDATx\x9c"
                "c\0\1\0\0\5\0\1\x0d\n-\xb4\0\0\0\0IEND\xae"
                "B`\x82",
                34);

} // namespace svctest
