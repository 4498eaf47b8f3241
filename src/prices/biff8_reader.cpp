#include "prices/biff8_reader.h"

#include <QDate>
#include <QHash>
#include <QSysInfo>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// ------------------------------------------------------------------ messages

QString not_xls()
{
    return QStringLiteral("不是 EXCEL 97-2003 (.xls) 文件");
}

QString damaged(const char* what)
{
    return QStringLiteral("工作簿已损坏或不完整 (%1)").arg(QString::fromUtf8(what));
}

/** A reason to refuse the workbook, thrown from deep inside the reader and caught once. */
struct Refusal
{
    QString message;
};

[[noreturn]] void refuse(const char* what)
{
    throw Refusal{damaged(what)};
}

quint16 u16(const uchar* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}

double f64(const uchar* p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

/// A stretch of bytes whose reads are checked against its end.
struct Span
{
    const uchar* data = nullptr;
    size_t size = 0;

    bool has(size_t offset, size_t n) const { return offset <= size && n <= size - offset; }
    /// The value of N bytes at offset read by decode; refuses a record too short for it.
    template <size_t N, typename Decode> auto at(size_t offset, Decode decode) const
    {
        if (!has(offset, N))
            refuse("记录太短");
        return decode(data + offset);
    }
    quint16 u16at(size_t offset) const { return at<2>(offset, u16); }
    quint32 u32at(size_t offset) const { return at<4>(offset, u32); }
    double f64at(size_t offset) const { return at<8>(offset, f64); }
    quint8 u8at(size_t offset) const
    {
        return at<1>(offset, [](const uchar* p) { return quint8(*p); });
    }
};

// ------------------------------------------------------------------ compound file

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kNoStream = 0xFFFFFFFF;

/** The storage of a compound document: sectors, allocation tables and the root's streams. */
class CompoundFile
{
public:
    /// False when the bytes are no compound file at all; damaged ones throw Refusal.
    bool open(Span file)
    {
        static const uchar kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (file.size < 512 || std::memcmp(file.data, kSignature, 8) != 0)
            return false;
        m_file = file;
        const quint16 shift = u16(file.data + 30);
        if (u16(file.data + 28) != 0xFFFE || (shift != 9 && shift != 12) || u16(file.data + 32) != 6)
            refuse("文件头");
        m_sectorSize = size_t(1) << shift;
        if (file.size < m_sectorSize)
            refuse("文件头");
        // Only whole sectors count: a cut file loses its last partial sector.
        m_sectorCount = (file.size - m_sectorSize) / m_sectorSize;
        m_miniCutoff = u32(file.data + 56);

        // FAT sectors: 109 in the header, the rest in the DIFAT chain.
        const quint32 fatSectors = u32(file.data + 44);
        if (fatSectors == 0 || fatSectors > m_sectorCount)
            refuse("分配表");
        std::vector<quint32> fatIds;
        fatIds.reserve(fatSectors);
        for (quint32 i = 0; i < 109 && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(u32(file.data + 76 + 4 * i));
        quint32 difat = u32(file.data + 68);
        const size_t perDifat = m_sectorSize / 4 - 1;
        std::vector<bool> seen(m_sectorCount, false);
        while (fatIds.size() < fatSectors) {
            if (difat >= m_sectorCount || seen[difat])
                refuse("分配表");
            seen[difat] = true;
            const uchar* s = sector(difat);
            for (size_t i = 0; i < perDifat && fatIds.size() < fatSectors; ++i)
                fatIds.push_back(u32(s + 4 * i));
            difat = u32(s + 4 * perDifat);
        }
        m_fat.reserve(fatIds.size() * (m_sectorSize / 4));
        for (quint32 id : fatIds) {
            if (id >= m_sectorCount)
                refuse("分配表");
            const uchar* s = sector(id);
            for (size_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(u32(s + 4 * i));
        }

        m_directory = readChain(u32(file.data + 48), m_fat, m_sectorCount, nullptr, 0);
        if (m_directory.size() < 128 || entryType(0) != 5)
            refuse("目录");
        return true;
    }

    /// The stream of that name directly under the root (case-insensitive, as in compound
    /// files); false when there is none.
    bool readRootStream(const QString& name, QByteArray* out)
    {
        const int entry = findInRoot(name);
        if (entry < 0)
            return false;
        *out = readEntry(entry);
        return true;
    }

private:
    const uchar* sector(quint32 id) const { return m_file.data + (size_t(id) + 1) * m_sectorSize; }

    size_t entryCount() const { return size_t(m_directory.size()) / 128; }
    const uchar* entry(size_t i) const { return reinterpret_cast<const uchar*>(m_directory.constData()) + 128 * i; }
    quint8 entryType(size_t i) const { return entry(i)[66]; }

    QString entryName(size_t i) const
    {
        const uchar* e = entry(i);
        const quint16 bytes = u16(e + 64);
        if (bytes < 2 || bytes > 64 || bytes % 2)
            return {};
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(e), bytes / 2 - 1);
    }

    quint64 entrySize(size_t i) const
    {
        const uchar* e = entry(i);
        // Version 3 files keep 32 bits; some writers leave garbage in the high half.
        quint64 size = u32(e + 120);
        if (m_sectorSize == 4096)
            size |= quint64(u32(e + 124)) << 32;
        return size;
    }

    /// Walks the root's children (a binary tree over the left/right sibling links).
    int findInRoot(const QString& name) const
    {
        const size_t n = entryCount();
        std::vector<bool> seen(n, false);
        std::vector<quint32> pending{u32(entry(0) + 76)};
        while (!pending.empty()) {
            const quint32 i = pending.back();
            pending.pop_back();
            if (i == kNoStream)
                continue;
            if (i >= n || seen[i])
                refuse("目录");
            seen[i] = true;
            if (entryType(i) == 2 && entryName(i).compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
            pending.push_back(u32(entry(i) + 68));
            pending.push_back(u32(entry(i) + 72));
        }
        return -1;
    }

    QByteArray readEntry(size_t i)
    {
        const quint64 size = entrySize(i);
        if (size > m_file.size)
            refuse("数据流大小");
        const quint32 start = u32(entry(i) + 116);
        if (size < m_miniCutoff) {
            if (size == 0)
                return {};
            loadMiniStream();
            return readChain(start, m_miniFat, m_miniStream.size() / 64, &m_miniStream, size);
        }
        return readChain(start, m_fat, m_sectorCount, nullptr, size);
    }

    void loadMiniStream()
    {
        if (m_miniLoaded)
            return;
        m_miniLoaded = true;
        const quint64 size = entrySize(0);
        if (size > m_file.size)
            refuse("数据流大小");
        m_miniStream = readChain(u32(entry(0) + 116), m_fat, m_sectorCount, nullptr, size);
        const quint32 miniFatStart = u32(m_file.data + 60);
        if (miniFatStart != kEndOfChain) {
            const QByteArray table = readChain(miniFatStart, m_fat, m_sectorCount, nullptr, 0);
            m_miniFat.resize(size_t(table.size()) / 4);
            for (size_t k = 0; k < m_miniFat.size(); ++k)
                m_miniFat[k] = u32(reinterpret_cast<const uchar*>(table.constData()) + 4 * k);
        }
    }

    /**
     * Follows a chain of (mini) sectors. With a wanted size, reads exactly that many bytes and
     * refuses a chain that ends early; without one (0), reads the whole chain. A chain that
     * visits a sector twice or leaves the file is refused.
     */
    QByteArray readChain(quint32 start, const std::vector<quint32>& table, size_t limit, const QByteArray* mini,
                         quint64 wanted) const
    {
        const size_t unit = mini ? 64 : m_sectorSize;
        QByteArray out;
        if (wanted)
            out.reserve(qsizetype(wanted));
        std::vector<bool> seen(limit, false);
        quint32 s = start;
        while (s != kEndOfChain && (wanted == 0 || quint64(out.size()) < wanted)) {
            if (s >= limit || s >= table.size() || seen[s])
                refuse(mini ? "小数据流链" : "扇区链");
            seen[s] = true;
            const char* bytes = mini ? mini->constData() + size_t(s) * 64 : reinterpret_cast<const char*>(sector(s));
            const size_t take = wanted ? size_t(qMin<quint64>(unit, wanted - quint64(out.size()))) : unit;
            out.append(bytes, qsizetype(take));
            s = table[s];
        }
        if (quint64(out.size()) < wanted)
            refuse("数据不完整");
        return out;
    }

    Span m_file;
    size_t m_sectorSize = 512;
    size_t m_sectorCount = 0;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    QByteArray m_directory;
    QByteArray m_miniStream;
    bool m_miniLoaded = false;
};

// ------------------------------------------------------------------ records

constexpr quint16 kBof = 0x0809;
constexpr quint16 kEof = 0x000A;
constexpr quint16 kContinue = 0x003C;
constexpr quint16 kFilePass = 0x002F;
constexpr quint16 kDateMode = 0x0022;
constexpr quint16 kFormat = 0x041E;
constexpr quint16 kXf = 0x00E0;
constexpr quint16 kBoundSheet = 0x0085;
constexpr quint16 kSst = 0x00FC;
constexpr quint16 kDimensions = 0x0200;
constexpr quint16 kLabelSst = 0x00FD;
constexpr quint16 kLabel = 0x0204;
constexpr quint16 kRString = 0x00D6;
constexpr quint16 kNumber = 0x0203;
constexpr quint16 kRk = 0x027E;
constexpr quint16 kMulRk = 0x00BD;
constexpr quint16 kBoolErr = 0x0205;
constexpr quint16 kFormula = 0x0006;
constexpr quint16 kString = 0x0207;

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;
// Cells the rows may hold in all, empty ones before a cell included: a sheet of 65,536 rows of
// 60 columns, about 100 MB. Keeps a crafted 64 MiB file from growing into gigabytes of cells.
constexpr qint64 kMaxCellSlots = 4'000'000;

struct Record
{
    quint16 type = 0;
    Span body;
    size_t offset = 0; ///< of the record header in the stream
};

/** Walks the records of the workbook stream from a position. */
class Records
{
public:
    explicit Records(Span stream) : m_stream(stream) {}

    void seek(size_t offset)
    {
        if (offset >= m_stream.size)
            refuse("工作表位置");
        m_pos = offset;
    }
    /// The next record; false at the end of the stream. A record running past the end is refused.
    bool next(Record& r)
    {
        if (!m_stream.has(m_pos, 4))
            return false;
        r.offset = m_pos;
        r.type = u16(m_stream.data + m_pos);
        const quint16 len = u16(m_stream.data + m_pos + 2);
        if (!m_stream.has(m_pos + 4, len))
            refuse("记录超出数据流");
        r.body = Span{m_stream.data + m_pos + 4, len};
        m_pos += 4 + size_t(len);
        return true;
    }
    /// The CONTINUE records right after the current one, which carry the rest of its data.
    std::vector<Span> continuations() const
    {
        std::vector<Span> out;
        size_t p = m_pos;
        while (m_stream.has(p, 4) && u16(m_stream.data + p) == kContinue) {
            const quint16 len = u16(m_stream.data + p + 2);
            if (!m_stream.has(p + 4, len))
                refuse("记录超出数据流");
            out.push_back(Span{m_stream.data + p + 4, len});
            p += 4 + size_t(len);
        }
        return out;
    }

private:
    Span m_stream;
    size_t m_pos = 0;
};

/**
 * Reads data that a record continues in CONTINUE records. Plain bytes run on across the
 * boundary; the characters of a string restart at a boundary with a byte saying whether they
 * are stored one byte each (Latin-1) or two (UTF-16).
 */
class ContinuedData
{
public:
    explicit ContinuedData(std::vector<Span> segments) : m_segments(std::move(segments)) {}

    quint8 u8()
    {
        quint8 b = 0;
        bytes(&b, 1);
        return b;
    }
    quint16 u16v()
    {
        uchar b[2];
        bytes(b, 2);
        return u16(b);
    }
    quint32 u32v()
    {
        uchar b[4];
        bytes(b, 4);
        return u32(b);
    }
    void skip(quint64 n)
    {
        while (n > 0) {
            nextSegmentIfDone();
            const size_t take = size_t(qMin<quint64>(n, left()));
            m_pos += take;
            n -= take;
        }
    }

    /// A BIFF8 unicode string: character count (8 or 16 bits), flags, runs, characters,
    /// rich-text runs and phonetic data (both skipped).
    QString string(bool shortCount)
    {
        const quint16 count = shortCount ? u8() : u16v();
        const quint8 flags = u8();
        const quint16 runs = (flags & 0x08) ? u16v() : 0;
        const quint32 phonetic = (flags & 0x04) ? u32v() : 0;
        QString text = characters(count, flags & 0x01);
        skip(quint64(runs) * 4);
        skip(phonetic);
        return text;
    }

private:
    size_t left() const { return m_segments[m_seg].size - m_pos; }

    void nextSegmentIfDone()
    {
        while (m_seg < m_segments.size() && m_pos == m_segments[m_seg].size) {
            ++m_seg;
            m_pos = 0;
        }
        if (m_seg >= m_segments.size())
            refuse("字符串超出记录");
    }

    void bytes(uchar* out, size_t n)
    {
        while (n > 0) {
            nextSegmentIfDone();
            const size_t take = qMin(n, left());
            std::memcpy(out, m_segments[m_seg].data + m_pos, take);
            m_pos += take;
            out += take;
            n -= take;
        }
    }

    QString characters(quint16 count, bool wide)
    {
        QString text;
        text.reserve(count);
        int remaining = count;
        while (remaining > 0) {
            if (m_seg < m_segments.size() && m_pos == m_segments[m_seg].size) {
                nextSegmentIfDone();
                wide = u8() & 0x01;
            }
            nextSegmentIfDone();
            const uchar* p = m_segments[m_seg].data + m_pos;
            const int fit = int(qMin<size_t>(size_t(remaining), left() / (wide ? 2 : 1)));
            if (fit == 0)
                refuse("字符串超出记录"); // half a UTF-16 character before the boundary
            if (!wide) {
                text.append(QLatin1StringView(reinterpret_cast<const char*>(p), fit));
            } else if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
                const qsizetype had = text.size();
                text.resize(had + fit);
                std::memcpy(text.data() + had, p, size_t(fit) * 2);
            } else {
                for (int i = 0; i < fit; ++i)
                    text.append(QChar(u16(p + 2 * i)));
            }
            m_pos += size_t(fit) * (wide ? 2 : 1);
            remaining -= fit;
        }
        return text;
    }

    std::vector<Span> m_segments;
    size_t m_seg = 0;
    size_t m_pos = 0;
};

QString string_of(Span body, size_t offset, bool shortCount, std::vector<Span> more = {})
{
    if (offset > body.size)
        refuse("记录太短");
    std::vector<Span> segments{Span{body.data + offset, body.size - offset}};
    segments.insert(segments.end(), more.begin(), more.end());
    return ContinuedData(std::move(segments)).string(shortCount);
}

double rk_value(quint32 rk)
{
    double d;
    if (rk & 0x02) {
        d = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&d, &bits, sizeof d);
    }
    if (rk & 0x01)
        d /= 100;
    return d;
}

/** The cells of the sheet as they are read: rows grow as cells arrive. */
class Grid
{
public:
    void put(quint16 row, quint16 column, QString text)
    {
        if (column >= kMaxColumns)
            return; // beyond the columns a BIFF8 sheet has: nothing the import reads
        if (row >= m_rows.size())
            m_rows.resize(size_t(row) + 1);
        QStringList& line = m_rows[row];
        if (column >= line.size()) {
            m_slots += column + 1 - line.size();
            if (m_slots > kMaxCellSlots)
                throw Refusal{QStringLiteral("工作表太大 (超过 %1 个单元格)").arg(kMaxCellSlots)};
            line.resize(column + 1);
        }
        line[column] = std::move(text);
    }
    void atLeast(quint32 rows) { m_rows.resize(qMax(m_rows.size(), size_t(qMin<quint32>(rows, kMaxRows)))); }
    std::vector<QStringList> take()
    {
        for (QStringList& line : m_rows)
            while (!line.isEmpty() && line.constLast().isEmpty())
                line.removeLast();
        return std::move(m_rows);
    }

private:
    std::vector<QStringList> m_rows;
    qint64 m_slots = 0;
};

// ------------------------------------------------------------------ formulas that give a date

/// The date parts a built-in function's result shows, by its function number; its fixed
/// argument count in args (-1 for a function not known here).
XlsDateParts function_result(quint16 function, int& args)
{
    struct Known
    {
        quint16 function;
        int args;
        XlsDateParts parts;
    };
    static constexpr Known known[] = {
        {65, 3, XlsDateParts::Date},     // DATE
        {66, 3, XlsDateParts::Time},     // TIME
        {74, 0, XlsDateParts::DateTime}, // NOW
        {140, 1, XlsDateParts::Date},    // DATEVALUE
        {141, 1, XlsDateParts::Time},    // TIMEVALUE
        {221, 0, XlsDateParts::Date},    // TODAY
        {24, 1, XlsDateParts::None},     // ABS
        {25, 1, XlsDateParts::None},     // INT
        {27, 2, XlsDateParts::None},     // ROUND
        {39, 2, XlsDateParts::None},     // MOD
        {67, 1, XlsDateParts::None},     // DAY
        {68, 1, XlsDateParts::None},     // MONTH
        {69, 1, XlsDateParts::None},     // YEAR
        {71, 1, XlsDateParts::None},     // HOUR
        {72, 1, XlsDateParts::None},     // MINUTE
        {73, 1, XlsDateParts::None},     // SECOND
        {212, 2, XlsDateParts::None},    // ROUNDUP
        {213, 2, XlsDateParts::None},    // ROUNDDOWN
    };
    for (const Known& k : known)
        if (k.function == function) {
            args = k.args;
            return k.parts;
        }
    args = -1;
    return XlsDateParts::None;
}

/**
 * What a formula's result is when its cell keeps the General format: a spreadsheet shows the
 * result of DATE(), TODAY(), NOW(), a date plus or minus days, or a reference to a date cell as
 * a date although the cell's own format says nothing (office suites save such cells with the
 * General format and the date serial as the cached value). Walks the formula's tokens (in
 * reverse Polish order) keeping what each operand on the stack shows; anything not understood
 * gives None, so a formula is only ever read as a date when it is one.
 */
XlsDateParts formula_date_parts(Span rgce, const std::function<XlsDateParts(quint16, quint16)>& cell_parts)
{
    std::vector<XlsDateParts> stack;
    auto pop = [&](size_t n) {
        if (stack.size() < n)
            throw Refusal{}; // not understood: caught below
        std::vector<XlsDateParts> taken(stack.end() - qsizetype(n), stack.end());
        stack.resize(stack.size() - n);
        return taken;
    };
    try {
        size_t i = 0;
        while (i < rgce.size) {
            const quint8 ptg = rgce.u8at(i++);
            const quint8 base = ptg >= 0x20 ? quint8((ptg & 0x1F) | 0x20) : ptg;
            switch (base) {
            case 0x03: { // +: a date plus a number of days is a date
                const auto v = pop(2);
                const bool a = v[0] != XlsDateParts::None, b = v[1] != XlsDateParts::None;
                stack.push_back(a != b ? (a ? v[0] : v[1]) : XlsDateParts::None);
                break;
            }
            case 0x04: { // -: a date minus days is a date; two dates give days
                const auto v = pop(2);
                stack.push_back(v[1] == XlsDateParts::None ? v[0] : XlsDateParts::None);
                break;
            }
            case 0x05:
            case 0x06:
            case 0x07:
            case 0x08:
            case 0x09:
            case 0x0A:
            case 0x0B:
            case 0x0C:
            case 0x0D:
            case 0x0E:
            case 0x0F:
            case 0x10:
            case 0x11:
                pop(2);
                stack.push_back(XlsDateParts::None);
                break;
            case 0x12: // unary plus and parentheses keep their operand
            case 0x15:
                stack.push_back(pop(1)[0]);
                break;
            case 0x13: // unary minus, percent
            case 0x14:
                pop(1);
                stack.push_back(XlsDateParts::None);
                break;
            case 0x16: // missing argument
                stack.push_back(XlsDateParts::None);
                break;
            case 0x17: { // string constant
                const quint8 chars = rgce.u8at(i);
                const quint8 flags = rgce.u8at(i + 1);
                i += 2 + size_t(chars) * ((flags & 1) ? 2 : 1);
                stack.push_back(XlsDateParts::None);
                break;
            }
            case 0x19: { // attributes: only SUM of one argument changes the stack
                const quint8 type = rgce.u8at(i);
                const quint16 data = rgce.u16at(i + 1);
                i += 3;
                if (type & 0x04)
                    i += 2 * (size_t(data) + 1); // the jump table of CHOOSE
                if (type & 0x10) {
                    pop(1);
                    stack.push_back(XlsDateParts::None);
                }
                break;
            }
            case 0x1C:
            case 0x1D: // error, boolean
                i += 1;
                stack.push_back(XlsDateParts::None);
                break;
            case 0x1E: // integer
                i += 2;
                stack.push_back(XlsDateParts::None);
                break;
            case 0x1F: // number
                i += 8;
                stack.push_back(XlsDateParts::None);
                break;
            case 0x20: // array constant (its values follow the formula)
                i += 7;
                stack.push_back(XlsDateParts::None);
                break;
            case 0x21: { // function of a fixed number of arguments
                int args = -1;
                const XlsDateParts parts = function_result(rgce.u16at(i), args);
                i += 2;
                if (args < 0)
                    return XlsDateParts::None;
                pop(size_t(args));
                stack.push_back(parts);
                break;
            }
            case 0x22: { // function of a variable number of arguments
                const quint8 args = rgce.u8at(i) & 0x7F;
                i += 3;
                pop(args);
                stack.push_back(XlsDateParts::None);
                break;
            }
            case 0x24: { // a cell of this sheet
                const quint16 row = rgce.u16at(i);
                const quint16 column = rgce.u16at(i + 2) & 0x3FFF;
                i += 4;
                stack.push_back(cell_parts(row, column));
                break;
            }
            case 0x23:
            case 0x2A:
            case 0x2C: // name, deleted reference, relative reference
                i += 4;
                stack.push_back(XlsDateParts::None);
                break;
            case 0x25:
            case 0x2B:
            case 0x2D: // areas
                i += 8;
                stack.push_back(XlsDateParts::None);
                break;
            case 0x39:
            case 0x3A:
            case 0x3C: // external name, 3-D references
                i += 6;
                stack.push_back(XlsDateParts::None);
                break;
            case 0x3B:
            case 0x3D: // 3-D areas
                i += 10;
                stack.push_back(XlsDateParts::None);
                break;
            default: // shared and array formulas, memory areas, the rest: not followed
                return XlsDateParts::None;
            }
        }
    } catch (const Refusal&) {
        return XlsDateParts::None;
    }
    return stack.size() == 1 ? stack.front() : XlsDateParts::None;
}

/** The workbook globals the cells need, and the first worksheet's place. */
struct Globals
{
    bool date1904 = false;
    std::vector<quint16> xfFormat;        ///< number format of each XF, by XF index
    QHash<quint16, XlsDateParts> formats; ///< the workbook's own FORMAT records
    std::vector<QString> strings;         ///< shared strings
    int worksheets = 0;
    qint64 firstSheet = -1;
    QString firstSheetName;

    XlsDateParts dateParts(quint16 xf) const
    {
        if (xf >= xfFormat.size())
            return XlsDateParts::None;
        const quint16 f = xfFormat[xf];
        const auto own = formats.constFind(f);
        return own != formats.constEnd() ? *own : xls_builtin_format_date_parts(f);
    }
    /// True for the General number format (format 0), which shows what its value is.
    bool general(quint16 xf) const { return xf >= xfFormat.size() || xfFormat[xf] == 0; }
    QString numberText(double v, XlsDateParts parts) const
    {
        if (parts != XlsDateParts::None) {
            QString date = xls_date_text(v, date1904, parts);
            if (!date.isEmpty())
                return date;
        }
        return xls_number_text(v);
    }
};

void read_sst(Span body, std::vector<Span> more, std::vector<QString>& out)
{
    if (body.size < 8)
        refuse("共享字符串表");
    const quint32 unique = u32(body.data + 4);
    quint64 bytes = body.size;
    for (const Span& s : more)
        bytes += s.size;
    if (quint64(unique) * 3 > bytes) // every string takes at least three bytes
        refuse("共享字符串表");
    more.insert(more.begin(), Span{body.data + 8, body.size - 8});
    ContinuedData data(std::move(more));
    out.reserve(unique);
    for (quint32 i = 0; i < unique; ++i)
        out.push_back(data.string(false));
}

Globals read_globals(Records& records)
{
    Globals g;
    Record r;
    bool sawSst = false;
    while (records.next(r)) {
        switch (r.type) {
        case kEof:
            return g;
        case kFilePass:
            throw Refusal{QStringLiteral("文件已加密")};
        case kDateMode:
            g.date1904 = r.body.u16at(0) == 1;
            break;
        case kXf:
            g.xfFormat.push_back(r.body.u16at(2));
            break;
        case kFormat:
            g.formats.insert(r.body.u16at(0),
                             xls_format_date_parts(string_of(r.body, 2, false, records.continuations())));
            break;
        case kBoundSheet: {
            const quint32 position = r.body.u32at(0);
            const quint8 kind = r.body.u8at(5);
            if (kind != 0)
                break; // chart sheets, macro sheets, modules
            if (g.worksheets++ == 0) {
                g.firstSheet = position;
                g.firstSheetName = string_of(r.body, 6, true);
            }
            break;
        }
        case kSst:
            if (sawSst)
                refuse("共享字符串表");
            sawSst = true;
            read_sst(r.body, records.continuations(), g.strings);
            break;
        default:
            break;
        }
    }
    refuse("缺少工作簿结束记录");
}

std::vector<QStringList> read_sheet(Records& records, const Globals& g)
{
    Grid grid;
    Record r;
    if (!records.next(r) || r.type != kBof || r.body.u16at(2) != 0x0010)
        refuse("工作表开始记录");
    int depth = 1;
    // A formula whose text result follows in the next STRING record.
    int pendingRow = -1, pendingColumn = -1;
    // The cells read so far that show a date, for formulas that refer to them.
    QHash<quint32, XlsDateParts> dates;
    const auto putNumber = [&](quint16 row, quint16 column, double v, XlsDateParts parts) {
        grid.put(row, column, g.numberText(v, parts));
        if (parts != XlsDateParts::None)
            dates.insert(quint32(row) << 16 | column, parts);
    };
    const auto cellParts = [&](quint16 row, quint16 column) {
        return dates.value(quint32(row) << 16 | column, XlsDateParts::None);
    };
    while (records.next(r)) {
        if (r.type == kBof) {
            ++depth; // an embedded chart: its records are not cells of the sheet
            continue;
        }
        if (r.type == kEof) {
            if (--depth == 0)
                return grid.take();
            continue;
        }
        if (depth != 1)
            continue;
        const Span& b = r.body;
        switch (r.type) {
        case kDimensions:
            grid.atLeast(b.u32at(4));
            break;
        case kLabelSst: {
            const quint32 index = b.u32at(6);
            if (index >= g.strings.size())
                refuse("共享字符串序号");
            grid.put(b.u16at(0), b.u16at(2), g.strings[index]);
            break;
        }
        case kLabel:
        case kRString:
            grid.put(b.u16at(0), b.u16at(2), string_of(b, 6, false, records.continuations()));
            break;
        case kNumber:
            putNumber(b.u16at(0), b.u16at(2), b.f64at(6), g.dateParts(b.u16at(4)));
            break;
        case kRk:
            putNumber(b.u16at(0), b.u16at(2), rk_value(b.u32at(6)), g.dateParts(b.u16at(4)));
            break;
        case kMulRk: {
            if (b.size < 6)
                refuse("记录太短");
            const quint16 row = b.u16at(0);
            const quint16 first = b.u16at(2);
            const size_t n = (b.size - 6) / 6;
            for (size_t i = 0; i < n && first + i < kMaxColumns; ++i)
                putNumber(row, quint16(first + i), rk_value(b.u32at(6 + 6 * i)), g.dateParts(b.u16at(4 + 6 * i)));
            break;
        }
        case kBoolErr:
            // A boolean reads 1 or 0; an error value (#DIV/0! ...) as an empty cell.
            if (b.u8at(7) == 0)
                grid.put(b.u16at(0), b.u16at(2), b.u8at(6) ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case kFormula: {
            const quint16 row = b.u16at(0), column = b.u16at(2);
            pendingRow = -1;
            if (b.u16at(12) != 0xFFFF) {
                const quint16 xf = b.u16at(4);
                XlsDateParts parts = g.dateParts(xf);
                if (parts == XlsDateParts::None && g.general(xf) && b.has(20, 2)) {
                    const size_t length = b.u16at(20);
                    if (b.has(22, length))
                        parts = formula_date_parts(Span{b.data + 22, length}, cellParts);
                }
                putNumber(row, column, b.f64at(6), parts);
                break;
            }
            switch (b.u8at(6)) {
            case 0: // text: in the STRING record that follows
                pendingRow = row;
                pendingColumn = column;
                break;
            case 1:
                grid.put(row, column, b.u8at(8) ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            default: // an error, or an empty text
                break;
            }
            continue;
        }
        case kString:
            if (pendingRow >= 0)
                grid.put(quint16(pendingRow), quint16(pendingColumn), string_of(b, 0, false, records.continuations()));
            pendingRow = -1;
            continue;
        default:
            continue;
        }
        pendingRow = -1;
    }
    refuse("缺少工作表结束记录");
}

/// True when the stream starts with the BOF record of a BIFF2 to BIFF5 workbook.
bool older_bof(const uchar* data, size_t size)
{
    if (size < 6)
        return false;
    const quint16 type = u16(data);
    if (type == 0x0009 || type == 0x0209 || type == 0x0409)
        return true;
    return type == kBof && u16(data + 4) < 0x0600;
}

} // namespace

Biff8ReadResult read_biff8_workbook(const char* data, qsizetype size)
{
    Biff8ReadResult result;
    const Span file{reinterpret_cast<const uchar*>(data), size_t(qMax<qsizetype>(size, 0))};
    try {
        CompoundFile cf;
        if (!cf.open(file)) {
            if (older_bof(file.data, file.size)) {
                result.status = Biff8ReadResult::OlderVersion;
                return result;
            }
            result.error = not_xls();
            return result;
        }
        QByteArray stream;
        if (!cf.readRootStream(QStringLiteral("Workbook"), &stream)) {
            if (cf.readRootStream(QStringLiteral("Book"), &stream)) {
                result.status = Biff8ReadResult::OlderVersion;
                return result;
            }
            result.error = QStringLiteral("文件中没有工作簿 (不是 EXCEL 文件)");
            return result;
        }
        const Span bytes{reinterpret_cast<const uchar*>(stream.constData()), size_t(stream.size())};
        if (older_bof(bytes.data, bytes.size)) {
            result.status = Biff8ReadResult::OlderVersion;
            return result;
        }
        Records records(bytes);
        Record bof;
        if (!records.next(bof) || bof.type != kBof || bof.body.u16at(0) != 0x0600 || bof.body.u16at(2) != 0x0005)
            refuse("工作簿开始记录");
        const Globals globals = read_globals(records);
        if (globals.worksheets == 0) {
            result.error = QStringLiteral("工作簿中没有工作表");
            return result;
        }
        records.seek(size_t(globals.firstSheet));
        result.sheet.rows = read_sheet(records, globals);
        result.sheet.sheetCount = globals.worksheets;
        result.sheet.sheetName = globals.firstSheetName;
        result.status = Biff8ReadResult::Read;
    } catch (const Refusal& r) {
        result = Biff8ReadResult{};
        result.error = r.message;
    } catch (const std::bad_alloc&) {
        result = Biff8ReadResult{};
        result.error = QStringLiteral("内存不足");
    }
    return result;
}

QString xls_number_text(double d)
{
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return QString::fromLatin1(buf);
}

XlsDateParts xls_format_date_parts(QStringView format)
{
    bool date = false, time = false, month = false;
    // Each section (positive;negative;zero;text) shows the same kind of value: the first decides.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'"') {
            while (++i < format.size() && format[i] != u'"') {
            }
            continue;
        }
        if (c == u'[') {
            // [h], [mm], [ss]: elapsed time; [Red], [$-804], [>100]: colours, locales, conditions
            const qsizetype close = format.indexOf(u']', i);
            const QStringView inside = format.mid(i + 1, close < 0 ? -1 : close - i - 1);
            if (!inside.isEmpty() && QStringLiteral("hHmMsS").contains(inside[0]) &&
                inside.count(inside[0]) == inside.size())
                time = true;
            if (close < 0)
                break;
            i = close;
            continue;
        }
        if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // an escaped character, a space as wide as a character, a fill character
            continue;
        }
        if (c == u';')
            break;
        switch (c.toLower().unicode()) {
        case u'y':
        case u'd':
            date = true;
            break;
        case u'h':
        case u's':
            time = true;
            break;
        case u'm':
            month = true;
            break;
        default:
            break;
        }
    }
    // "m" is minutes in "h:mm" or "mm:ss" and the month otherwise: a format with hours or
    // seconds and no other date part shows a time.
    if (month && !time)
        date = true;
    if (date && time)
        return XlsDateParts::DateTime;
    if (date)
        return XlsDateParts::Date;
    return time ? XlsDateParts::Time : XlsDateParts::None;
}

XlsDateParts xls_builtin_format_date_parts(int f)
{
    if ((f >= 14 && f <= 17) || (f >= 27 && f <= 31) || (f >= 34 && f <= 36) || (f >= 50 && f <= 58))
        return XlsDateParts::Date;
    if ((f >= 18 && f <= 21) || f == 32 || f == 33 || (f >= 45 && f <= 47))
        return XlsDateParts::Time;
    if (f == 22)
        return XlsDateParts::DateTime;
    return XlsDateParts::None;
}

QString xls_date_text(double serial, bool date1904, XlsDateParts parts)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0 || parts == XlsDateParts::None)
        return {};
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    qint64 days = seconds / 86400;
    seconds %= 86400;
    QString date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    } else if (days == 60) {
        date = QStringLiteral("1900-02-29"); // the day the 1900 date system counts but never was
    } else {
        // Serial 1 is 1900-01-01; from serial 61 on, one day is skipped for the day above.
        date = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
    }
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    switch (parts) {
    case XlsDateParts::Date:
        return date;
    case XlsDateParts::Time:
        return days == 0 ? time : date + QLatin1Char(' ') + time;
    default:
        return date + QLatin1Char(' ') + time;
    }
}
