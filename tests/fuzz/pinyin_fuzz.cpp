// pinyin_initials on any bytes, flags and limit: no crash, the length limit holds, and the
// code is ASCII unless single bytes are kept.
#include "food/pinyin.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int flags = data[0] & 0x7;
    const int limit = data[1] == 0xFF ? -1 : data[1];
    const QByteArray gbk(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const QByteArray code = pinyin_initials(gbk, flags, limit);
    if (limit >= 0 && code.size() > limit)
        std::abort();
    if (!(flags & PinyinKeepSingleBytes))
        for (char c : code)
            if (static_cast<unsigned char>(c) >= 0x80)
                std::abort();
    return 0;
}
