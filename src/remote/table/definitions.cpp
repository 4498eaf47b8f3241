/*
 * Each table class's define_columns lays out the columns of one service table. begin_definition
 * opens the layout with a column count, a table name and a third figure. set_col then fills each
 * index from 0 upward with a width, a field name, a caption, a text or number kind and key flags,
 * and reset_columns closes the layout. tbl_http, edu_http and good_http pass their own literal
 * name and ignore the argument; the others use the name they are given. per_http also builds the
 * SQL for an entry in its account log.
 */
#include "remote/table/definitions.h"

namespace {
// T and N go into the kind argument of set_col, and KEY and UNIQUE into its flag argument, where 0
// means neither.
constexpr int T = 1; // text column
constexpr int N = 0; // number column
constexpr int KEY = 1;
constexpr int UNIQUE = 2;
} // namespace

void tbl_http::define_columns(const QString&)
{
    // The first figure, 13, equals the number of set_col calls below (indices 0 to 12); every
    // definition here keeps that count and the run of indices in step.
    begin_definition(13, QStringLiteral("school"), 22);
    set_col(0, 50, "id", "编号", N, KEY);
    set_col(1, 180, "unitname", "单位名称", T);
    set_col(2, 160, "unitaddr", "地址", T);
    set_col(3, 50, "city", "市(县)", T);
    set_col(4, 50, "area", "区", T);
    set_col(5, 140, "street", "街道", T);
    set_col(6, 50, "state", "状态", T);
    set_col(7, 140, "regdate", "注册日期", N);
    set_col(8, 50, "manager", "负责人", T);
    set_col(9, 140, "manager_mob", "手机", T);
    set_col(10, 140, "manager_tel", "电话", T);
    set_col(11, 90, "doctor", "保健医生", T);
    set_col(12, 140, "doctor_tel", "手机", T);
    reset_columns();
}

void edu_http::define_columns(const QString&)
{
    begin_definition(8, QStringLiteral("school_manager"), 22);
    set_col(0, 50, "id", "编号", N, KEY);
    // unitname is the only UNIQUE column here, while id stays the KEY.
    set_col(1, 150, "unitname", "名称", T, UNIQUE);
    set_col(2, 150, "unitaddr", "地址", T);
    set_col(3, 180, "scope", "管理范围", T);
    set_col(4, 50, "linker", "联系人", T);
    set_col(5, 80, "linkertel", "联系电话", T);
    set_col(6, 40, "state", "状态", T);
    set_col(7, 50, "VER", "VER", T);
    reset_columns();
}

void per_http::define_columns(const QString& table_name)
{
    // The caller supplies the name, and build_log_sql derives its log table by appending "_log" to
    // tblname.
    begin_definition(11, table_name, 22);
    set_col(0, 60, "id", "编号", N, KEY);
    set_col(1, 120, "unitname", "名称", T, UNIQUE);
    set_col(2, 200, "unitaddr", "地址", T);
    set_col(3, 80, "city", "市", T);
    set_col(4, 80, "area", "区(县)", T);
    set_col(5, 80, "street", "街道(镇.乡)", T);
    set_col(6, 0, "manager", "负责人", T);
    set_col(7, 100, "manager_tel", "联系电话", T);
    set_col(8, 60, "state", "状态", T);
    set_col(9, 80, "points", "帐户点数", N);
    // ent_type is given width 0 and an empty caption, and it passes two extra zeros after the flag
    // argument, as good_http's fn and the content columns of help_http and food_msg_help also do.
    set_col(10, 0, "ent_type", QString(), T, 0, 0);
    reset_columns();
}

QString per_http::build_log_sql(const QString& unit_id, const QString& unit_name, const QString& action,
                                const QString& value, const QDateTime& when, const QString& old_value,
                                const QString& person) const
{
    // unit_id is spliced into the statement without quotes, so anything that is not a plain number
    // produces an empty string instead of a statement.
    if (!is_plain_number(unit_id))
        return {};
    // Every other value passes through quote_value and is then wrapped in single quotes.
    auto q = [](const QString& s) { return QLatin1Char('\'') + quote_value(s) + QLatin1Char('\''); };
    const QString sdate = log_date(when);
    // One flag adds ",oldval" to the column list and the old value to the end of the values list,
    // so both lists keep the same order.
    const bool with_old = !old_value.isEmpty();
    // For example, with tblname "per", unit id "7" and no old value, the result begins " insert
    // into per_log (uid,uname,sdate,action,val,person) values (7,'" and carries six values. An
    // empty person is replaced by settings.operator_name.
    return QStringLiteral(" insert into ") + tblname + QStringLiteral("_log (uid,uname,sdate,action,val,person") +
           (with_old ? QStringLiteral(",oldval") : QString()) + QStringLiteral(") values (") + unit_id +
           QLatin1Char(',') + q(unit_name) + QLatin1Char(',') + q(sdate) + QLatin1Char(',') + q(action) +
           QLatin1Char(',') + q(value) + QLatin1Char(',') + q(person.isEmpty() ? settings.operator_name : person) +
           (with_old ? QLatin1Char(',') + q(old_value) : QString()) + QLatin1Char(')');
}

QString per_http::log_date(const QDateTime& when)
{
    // Every field is fixed-width and zero-padded, from year down to second, so comparing two such
    // strings as text orders them by time.
    return when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

void good_http::define_columns(const QString&)
{
    // The name is a literal, and the argument is ignored.
    begin_definition(7, QStringLiteral("goods"), 22);
    set_col(0, 60, "id", "编号", N, KEY);
    set_col(1, 100, "goods_type", "分类", T);
    set_col(2, 100, "goods_name", "名称", T);
    set_col(3, 60, "goods_price", "单价", N);
    set_col(4, 250, "goods_desc", "说明", T);
    set_col(5, 120, "days", "有效时段(天)", N);
    set_col(6, 220, "fn", "文件名称", T, 0, 0);
    reset_columns();
}

void city_http::define_columns(const QString& table_name)
{
    begin_definition(2, table_name, 100);
    set_col(0, 60, "city_id", "编号", N, KEY);
    set_col(1, 200, "city_name", "名称", T);
    reset_columns();
}

void area_http::define_columns(const QString& table_name)
{
    begin_definition(2, table_name, 20);
    set_col(0, 60, "area_id", "编号", N, KEY);
    set_col(1, 200, "area_name", "名称", T);
    reset_columns();
}

void help_http::define_columns(const QString& table_name)
{
    begin_definition(5, table_name, 20);
    set_col(0, 0, "id", "编号", N, KEY);
    set_col(1, 570, "title", "标题", T);
    set_col(2, 150, "sdate", "发布时间", T);
    set_col(3, 200, "catalog", "分类", T);
    set_col(4, 0, "content", QString(), N, 0, 0);
    reset_columns();
}

void notice_http::define_columns(const QString& table_name)
{
    begin_definition(9, table_name, 20);
    set_col(0, 0, "id", "编号", N, KEY);
    set_col(1, 100, "catalog", "分类", T);
    set_col(2, 300, "title", "标题", T);
    set_col(3, 400, "to_user_list", "接收人", T);
    set_col(4, 120, "sdate", "日期", T);
    set_col(5, 0, "authid", "发布目标", T);
    set_col(6, 120, "append_raw", "附件文件", T);
    set_col(7, 0, "content", "内容", T);
    set_col(8, 40, "develop", "发布", T);
    reset_columns();
}

void food_msg_help::define_columns(const QString& table_name)
{
    begin_definition(4, table_name, 20);
    set_col(0, 0, "id", "编号", N, KEY);
    set_col(1, 700, "title", "标题", T);
    set_col(2, 150, "sdate", "发布时间", T);
    set_col(3, 0, "content", QString(), N, 0, 0);
    reset_columns();
}

void charge_http::define_columns(const QString& table_name)
{
    begin_definition(6, table_name, 20);
    // The key is the date column sdate, not an id. uid, uname, action, val and oldval are the same
    // columns that per_http::build_log_sql writes into a "_log" table.
    set_col(0, 150, "sdate", "日期", N, KEY);
    set_col(1, 70, "uid", "单位ID", N);
    set_col(2, 280, "uname", "单位名称", N);
    set_col(3, 60, "action", "行为", T);
    set_col(4, 80, "oldval", "原有", T);
    set_col(5, 120, "val", "增加值", T);
    reset_columns();
}

void doctor_http::define_columns(const QString& table_name)
{
    begin_definition(12, table_name, 20);
    set_col(0, 60, "id", "申请编号", N, KEY);
    set_col(1, 60, "unit_id", "单位ID", N);
    set_col(2, 70, "city", "市", N);
    set_col(3, 70, "area", "区(县)", N);
    set_col(4, 230, "unit_name", "单位名称", N);
    set_col(5, 60, "cname", "医生姓名", T);
    set_col(6, 35, "sex", "性别", T);
    set_col(7, 85, "tel", "手机", T);
    set_col(8, 85, "applydate", "申请日期", T);
    set_col(9, 83, "sdate", "审核日期", T);
    set_col(10, 50, "state", "状态", T);
    set_col(11, 120, "memo", "文本", T);
    reset_columns();
}

void prc_http::define_columns(const QString& table_name)
{
    begin_definition(8, table_name, 20);
    set_col(0, 100, "foodcat", "食物分类", T);
    // Two columns, foodid and area, both carry KEY, so a row is identified by the pair.
    set_col(1, 50, "foodid", "食物编号", T, KEY);
    set_col(2, 180, "foodname", "食物名称", T);
    set_col(3, 80, "supply", "提供人", T);
    set_col(4, 60, "area", "区域", T, KEY);
    set_col(5, 65, "price", "单价", N);
    set_col(6, 55, "baseweight", "重量(g)", T);
    set_col(7, 250, "url", "食物链接", T);
    // order_col is set after the columns and before reset_columns; it points at foodid, index 1.
    order_col = 1;
    reset_columns();
}

void prc_dris::define_columns(const QString& table_name)
{
    begin_definition(27, table_name, 80);
    set_col(0, 90, "called", "儿童年龄", T);
    set_col(1, 50, "AGE", "年龄", T);
    set_col(2, 50, "sex", "性别", T);
    set_col(3, 80, "ENGK", "能量KCAL", T);
    set_col(4, 60, "PR", "蛋白质", T);
    set_col(5, 65, "FA_R", "脂肪能量%", N);
    set_col(6, 60, "FA_W", "脂肪", T);
    set_col(7, 60, "VA", "视黄醇", T);
    set_col(8, 70, "CARB", "碳水化和物", T);
    set_col(9, 60, "Vb1", "Vb1", T);
    set_col(10, 50, "VB2", "VB2", T);
    set_col(11, 50, "VB3", "VB3", T);
    set_col(12, 50, "VC", "VC", T);
    set_col(13, 50, "CA", "钙", T);
    set_col(14, 50, "ZN", "锌", T);
    set_col(15, 50, "Fe", "铁", T);
    set_col(16, 50, "SE", "硒", T);
    set_col(17, 50, "VE", "VE", T);
    // sid has width 0 and an empty caption, yet it is the KEY column, and order_col 18 below
    // points at it.
    set_col(18, 0, "sid", QString(), N, KEY);
    set_col(19, 85, "st_pr_low", "蛋白能量(L)%", T);
    set_col(20, 85, "st_pr_h", "蛋白能量(H)%", T);
    set_col(21, 85, "st_carb_l", "碳水能量(L)%", T);
    set_col(22, 85, "st_carb_h", "碳水能量(H)%", T);
    set_col(23, 85, "st_fat_l", "脂肪能量(L)%", T);
    set_col(24, 85, "st_fat_h", "脂肪能量(H)%", T);
    set_col(25, 65, "st_hieg_pr_l", "优质蛋白%", T);
    set_col(26, 50, "st_year", "标准年份", T);
    order_col = 18;
    reset_columns();
}
