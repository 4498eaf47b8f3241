// extract_tag on any reply text and tag name: no crash, and the result is a trimmed piece of
// the text that lay between the tags.
#include "remote/service_helpers.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte gives the length of the tag name, which follows it.
    const size_t nameLen = qMin<size_t>(data[0] % 16, size - 1);
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(nameLen));
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1 + nameLen), qsizetype(size - 1 - nameLen));
    const QString value = extract_tag(text, name);
    if (!value.isEmpty()) {
        if (!text.contains(value))
            std::abort();
        if (value.front().unicode() <= 0x20 || value.back().unicode() <= 0x20)
            std::abort();
    }
    return 0;
}
