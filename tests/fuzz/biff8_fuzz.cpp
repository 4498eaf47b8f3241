// The BIFF8 workbook reader on any bytes: no crash, no read outside the input, bounded memory,
// and a sheet within the format's limits when it reads one. An input whose first byte is 0xB8
// is a bare workbook stream, wrapped here in a compound file, so that mutations reach the
// records without first having to keep a compound file intact.
#include "prices/biff8_reader.h"

#include <QtEndian>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void put16(QByteArray& b, qsizetype at, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + at);
}

void put32(QByteArray& b, qsizetype at, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + at);
}

/// One stream named "Workbook" in a version 3 compound file: header, sectors, FAT, directory.
QByteArray wrap(const uint8_t* data, size_t size)
{
    QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    if (stream.size() < 4096)
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    const int n = int((stream.size() + 511) / 512);
    stream.append(QByteArray(n * 512 - stream.size(), '\0'));
    int fatSectors = 1;
    while (n + fatSectors + 1 > 128 * fatSectors)
        ++fatSectors;
    QByteArray header(512, '\xff');
    std::memcpy(header.data(), "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
    std::memset(header.data() + 8, 0, 68);
    put16(header, 24, 0x3e);
    put16(header, 26, 3);
    put16(header, 28, 0xfffe);
    put16(header, 30, 9);
    put16(header, 32, 6);
    put32(header, 44, quint32(fatSectors));
    put32(header, 48, quint32(n + fatSectors));
    put32(header, 56, 4096);
    put32(header, 60, 0xfffffffe);
    put32(header, 68, 0xfffffffe);
    for (int i = 0; i < fatSectors && i < 109; ++i)
        put32(header, 76 + 4 * i, quint32(n + i));
    QByteArray fat(fatSectors * 512, '\xff');
    for (int i = 0; i < n; ++i)
        put32(fat, 4 * i, i + 1 < n ? quint32(i + 1) : 0xfffffffe);
    for (int i = 0; i < fatSectors; ++i)
        put32(fat, 4 * (n + i), 0xfffffffd);
    put32(fat, 4 * (n + fatSectors), 0xfffffffe);
    QByteArray dir(512, '\0');
    const auto entry = [&dir](int i, const char16_t* name, int type, quint32 child, quint32 start, quint32 size) {
        const qsizetype at = 128 * i;
        const int len = int(std::char_traits<char16_t>::length(name));
        std::memcpy(dir.data() + at, name, size_t(len) * 2);
        put16(dir, at + 64, quint16((len + 1) * 2));
        dir[at + 66] = char(type);
        put32(dir, at + 68, 0xffffffff);
        put32(dir, at + 72, 0xffffffff);
        put32(dir, at + 76, child);
        put32(dir, at + 116, start);
        put32(dir, at + 120, size);
    };
    entry(0, u"Root Entry", 5, 1, 0xfffffffe, 0);
    entry(1, u"Workbook", 2, 0xffffffff, 0, quint32(stream.size()));
    return header + stream + fat + dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Biff8ReadResult r = size > 0 && data[0] == 0xB8
                                  ? read_biff8_workbook(wrap(data + 1, size - 1))
                                  : read_biff8_workbook(reinterpret_cast<const char*>(data), qsizetype(size));
    if (r.status == Biff8ReadResult::Read) {
        if (r.sheet.sheetCount < 1 || r.sheet.rows.size() > 65536 || !r.error.isEmpty())
            std::abort();
        for (const QStringList& row : r.sheet.rows)
            if (row.size() > 256 || (!row.isEmpty() && row.constLast().isEmpty()))
                std::abort();
    } else if (r.status == Biff8ReadResult::Refused && (r.error.isEmpty() || !r.sheet.rows.empty())) {
        std::abort();
    }
    return 0;
}
