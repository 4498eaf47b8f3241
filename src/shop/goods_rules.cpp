/*
 * Checks the values of a goods article and saves it to the service table. It also converts the
 * package path between the form as picked and the doubled-backslash form the service keeps, and
 * reads a recipe package's text. A confirmed dialog result passes validate_goods, then
 * read_goods_package fills package_text, then add_goods or update_goods set the column slots,
 * write the row and, only after that write succeeded, send the recipe text to the xml column. A
 * failed xml write leaves the row saved; it is recorded in GoodsSave.xml_error, which
 * goods_xml_failure_text turns into the user's message.
 */
#include "shop/goods_rules.h"

#include "platform/app_error.h"
#include "platform/gbk.h"
#include "remote/table/tbl_query.h"
#include "shop/recipe_package.h"

namespace {
// Column slots of the goods definition.
enum GoodsColumn { cId = 0, cType, cName, cPrice, cDesc, cDays, cFn };
} // namespace

QString validate_goods(const GoodsValues& v, const std::function<bool(const QString&)>& file_exists)
{
    if (v.goods_name.isEmpty())
        return QStringLiteral("名称必须输入");
    if (v.goods_type == goods_text::kDuration) {
        bool ok = false;
        const double days = v.days.trimmed().toDouble(&ok);
        // Written as !(days > 0) so that NaN, for which every comparison is false, is refused too;
        // " 3 " is trimmed to 3 and passes.
        if (!ok || !(days > 0))
            return QStringLiteral("时长类 时间必须大于等于 1 天");
    } else if (v.goods_type == goods_text::kRecipe) {
        // file_exists is only asked about a non-empty path.
        if (v.fn.isEmpty() || !file_exists(v.fn))
            return QStringLiteral("食谱文件必须存在");
    }
    return {};
}

QString double_backslashes(const QString& path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

QString single_backslashes(const QString& stored)
{
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        out += stored[i];
        // Only the second backslash of a pair is skipped, so three in a row give two: the first
        // pair collapses to one and the third is copied as it is.
        if (stored[i] == QLatin1Char('\\') && i + 1 < stored.size() && stored[i + 1] == QLatin1Char('\\'))
            ++i;
    }
    return out;
}

QString read_goods_package(GoodsDialogResult& r, const QString& password)
{
    // Cleared first, so a duration article or an empty path leaves no text from an earlier read.
    r.package_text.clear();
    if (r.values.goods_type == goods_text::kDuration || r.values.fn.isEmpty())
        return {};
    const PackageRead read = read_package_entry(r.values.fn, password);
    if (read.status != PackageStatus::Ok)
        return QStringLiteral("食谱文件无法读取: ") + package_status_text(read.status);
    // The package bytes are GBK text.
    r.package_text = gbk::decode(read.bytes);
    return {};
}

namespace {

/// The recipe into the article's xml column, when a package was read; never an empty text.
void write_recipe(tbl_query& t, const QString& id, const GoodsDialogResult& r, GoodsSave& s)
{
    if (r.package_text.isEmpty())
        return;
    try {
        s.xml_sent = t.update_column(QStringLiteral("id"), id, QStringLiteral("xml"), r.package_text);
        // A false result means the service refused the update without an exception.
        if (!s.xml_sent)
            s.xml_error = QStringLiteral("服务端没有接受");
    } catch (const std::exception& e) {
        s.xml_error = error_text(e);
    }
}

} // namespace

QString goods_xml_failure_text(const GoodsSave& s)
{
    if (s.xml_error.isEmpty())
        return {};
    return QStringLiteral("商品已保存，但食谱内容没有写入服务端 (%1)。请重新“修改”该商品并再次确定。").arg(s.xml_error);
}

GoodsSave add_goods(tbl_query& t, const GoodsDialogResult& r)
{
    GoodsSave s;
    t.set_value(cType, r.values.goods_type);
    t.set_value(cName, r.values.goods_name);
    t.set_value(cPrice, r.values.goods_price);
    t.set_value(cDesc, r.values.goods_desc);
    // For any other category the days slot is not set on a new row.
    if (r.values.goods_type == goods_text::kDuration)
        t.set_value(cDays, r.values.days);
    t.set_value(cFn, r.fn_doubled);
    QString msg;
    if (!t.add_row(msg)) {
        s.error = QStringLiteral("错误:") + msg;
        return s;
    }
    s.ok = true;
    // The id the insert produced is the key the recipe text is written under.
    s.id = t.last_id;
    write_recipe(t, QString::number(s.id), r, s);
    return s;
}

GoodsSave update_goods(tbl_query& t, const QString& id, const GoodsDialogResult& r)
{
    GoodsSave s;
    t.set_value(cId, id);
    t.set_value(cType, r.values.goods_type);
    t.set_value(cName, r.values.goods_name);
    t.set_value(cPrice, r.values.goods_price);
    t.set_value(cDesc, r.values.goods_desc);
    t.set_value(cDays, r.values.days);
    t.set_value(cFn, r.fn_doubled);
    // A refused update returns with ok false and no error text.
    if (!t.update_row())
        return s;
    s.ok = true;
    s.id = id.toLongLong();
    write_recipe(t, id, r, s);
    return s;
}
