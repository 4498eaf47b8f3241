#include "shop/goods_rules.h"

#include "remote/table/tbl_query.h"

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
        if (!ok || !(days > 0))
            return QStringLiteral("时长类 时间必须大于等于 1 天");
    } else if (v.goods_type == goods_text::kRecipe) {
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

GoodsSave add_goods(tbl_query& t, const GoodsDialogResult& r)
{
    GoodsSave s;
    t.set_value(cType, r.values.goods_type);
    t.set_value(cName, r.values.goods_name);
    t.set_value(cPrice, r.values.goods_price);
    t.set_value(cDesc, r.values.goods_desc);
    if (r.values.goods_type == goods_text::kDuration)
        t.set_value(cDays, r.values.days);
    t.set_value(cFn, r.fn_doubled);
    QString msg;
    if (!t.add_row(msg)) {
        s.error = QStringLiteral("错误:") + msg;
        return s;
    }
    s.ok = true;
    s.id = t.last_id;
    if (!r.fn_doubled.isEmpty())
        s.xml_sent = t.update_column(QStringLiteral("id"), QString::number(s.id), QStringLiteral("xml"), r.package_text);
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
    if (!t.update_row())
        return s;
    s.ok = true;
    s.id = id.toLongLong();
    if (!r.fn_doubled.isEmpty())
        s.xml_sent = t.update_column(QStringLiteral("id"), id, QStringLiteral("xml"), r.package_text);
    return s;
}
