#include "prices/xls_sheet.h"

#include "prices/biff8_reader.h"

#include <QFile>
#include <QFileInfo>
#include <freexl.h>

namespace {

/** Owns a FreeXL handle: closed on every path, also after a failed open. */
class XlsHandle
{
public:
    XlsHandle() = default;
    ~XlsHandle()
    {
        if (m_opened && m_handle)
            freexl_close(m_handle);
    }
    XlsHandle(const XlsHandle&) = delete;
    XlsHandle& operator=(const XlsHandle&) = delete;

    int open(const QByteArray& path)
    {
        m_opened = true;
        return freexl_open(path.constData(), &m_handle);
    }
    const void* get() const { return m_handle; }
    void reset()
    {
        if (m_opened && m_handle)
            freexl_close(m_handle);
        m_handle = nullptr;
        m_opened = false;
    }

private:
    const void* m_handle = nullptr;
    bool m_opened = false;
};

QString cell_text(const FreeXL_CellValue& v)
{
    switch (v.type) {
    case FREEXL_CELL_INT:
        return QString::number(v.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return xls_number_text(v.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
    default:
        return {};
    }
}

QString open_error(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("文件不存在");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("内存不足");
    default:
        return QStringLiteral("不是 EXCEL 97-2003 (.xls) 文件 (代码 %1)").arg(code);
    }
}

} // namespace

QString XlsSheet::cell(int row, int column) const
{
    if (row < 0 || row >= int(rows.size()) || column < 0)
        return {};
    return rows[size_t(row)].value(column);
}

namespace {

/// Excel 5.0/95 and older workbooks, which the BIFF8 reader leaves to FreeXL.
XlsReadResult read_with_freexl(const QString& path)
{
    XlsReadResult result;
    XlsHandle xls;
    const int rc = xls.open(QFile::encodeName(path));
    if (rc != FREEXL_OK) {
        result.error = open_error(rc);
        return result;
    }
    // FreeXL 1.0.6 reports success without a workbook for some files it cannot parse (an empty
    // text in the shared strings is one cause): refuse them instead of reading nothing.
    if (!xls.get()) {
        result.error =
            QStringLiteral("无法读取此工作簿的内容 (请用 EXCEL 打开后另存为 \"Excel 97-2003 工作簿\" 再导入)");
        return result;
    }
    unsigned int info_value = 0;
    if (freexl_get_info(xls.get(), FREEXL_BIFF_PASSWORD, &info_value) == FREEXL_OK &&
        info_value == FREEXL_BIFF_OBFUSCATED) {
        result.error = QStringLiteral("文件已加密");
        return result;
    }
    if (freexl_get_info(xls.get(), FREEXL_BIFF_SHEET_COUNT, &info_value) != FREEXL_OK || info_value == 0) {
        result.error = QStringLiteral("工作簿中没有工作表");
        return result;
    }
    result.sheet.sheetCount = int(info_value);
    if (freexl_select_active_worksheet(xls.get(), 0) != FREEXL_OK) {
        result.error = QStringLiteral("无法读取第一个工作表");
        return result;
    }
    const char* name = nullptr;
    if (freexl_get_worksheet_name(xls.get(), 0, &name) == FREEXL_OK && name)
        result.sheet.sheetName = QString::fromUtf8(name);

    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(xls.get(), &rows, &columns) != FREEXL_OK) {
        result.error = QStringLiteral("无法读取工作表的大小");
        return result;
    }
    result.sheet.rows.reserve(rows);
    for (unsigned int r = 0; r < rows; ++r) {
        QStringList line;
        line.reserve(columns);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v{};
            if (freexl_get_cell_value(xls.get(), r, c, &v) != FREEXL_OK) {
                result.error = QStringLiteral("无法读取单元格 (%1 行 %2 列)").arg(r + 1).arg(c + 1);
                result.sheet.rows.clear();
                return result;
            }
            line << cell_text(v);
        }
        // Trailing empty cells carry nothing; keeping rows short keeps big sheets small.
        while (!line.isEmpty() && line.constLast().isEmpty())
            line.removeLast();
        result.sheet.rows.push_back(std::move(line));
    }
    result.ok = true;
    return result;
}

} // namespace

XlsReadResult read_xls_sheet(const QString& path)
{
    XlsReadResult result;
    const QFileInfo info(path);
    if (!info.isFile()) {
        result.error = QStringLiteral("文件不存在");
        return result;
    }
    if (info.size() > kMaxWorkbookBytes) {
        result.error = QStringLiteral("文件太大 (超过 %1 MB)").arg(kMaxWorkbookBytes / (1024 * 1024));
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("无法打开文件 (没有读取权限或文件正被占用)");
        return result;
    }
    // The size is checked again on the bytes read: the file may have grown since.
    const QByteArray bytes = file.read(kMaxWorkbookBytes + 1);
    if (bytes.size() > kMaxWorkbookBytes) {
        result.error = QStringLiteral("文件太大 (超过 %1 MB)").arg(kMaxWorkbookBytes / (1024 * 1024));
        return result;
    }
    file.close();

    // Our BIFF8 reader reads every Excel 97-2003 workbook, whichever office suite saved it, and
    // gives formulas their cached values; FreeXL reads the older formats.
    Biff8ReadResult biff8 = read_biff8_workbook(bytes);
    switch (biff8.status) {
    case Biff8ReadResult::Read:
        result.ok = true;
        result.sheet = std::move(biff8.sheet);
        return result;
    case Biff8ReadResult::OlderVersion:
        return read_with_freexl(path);
    case Biff8ReadResult::Refused:
        break;
    }
    result.error = biff8.error;
    return result;
}
