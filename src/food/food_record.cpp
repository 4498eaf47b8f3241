/*
 * Maps the food editor's boxes to food_nutr columns and takes a record from a stored row to a
 * write. food_form_from_row turns a row into a FoodForm. validate_food_record and
 * check_food_numbers return the first hard error. load_food_value_ranges, food_plausibility and
 * plausibility_question raise warnings that the user may override. food_row_values and
 * write_food_record then turn the form into column texts and insert or update the row. The field
 * list from food_editor_fields sets the form order, so messages and marks follow it. The mode
 * string is kNewFood or the food's loaded code, and it chooses between insert and update.
 */
#include "food/food_record.h"

#include "food/food_code.h"
#include "platform/decimal_text.h"
#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace {

// Builds the editor's field table once. Its order is the form order that every loop in this file
// follows.
QList<FoodField> fields()
{
    // Makes a text field. It is never numeric and its group is always 基本信息.
    const auto t = [](const char* control, const char* column, const char* label) {
        return FoodField{QString::fromLatin1(control), QString::fromLatin1(column), QString::fromUtf8(label),
                         QStringLiteral("基本信息"), false};
    };
    // Makes a numeric field in the given group.
    const auto n = [](const char* control, const char* column, const char* label, const char* group) {
        return FoodField{QString::fromLatin1(control), QString::fromLatin1(column), QString::fromUtf8(label),
                         QString::fromUtf8(group), true};
    };
    return {
        t("BH", "FOODID", "编号"),
        t("Fname", "FOODNAME", "名称"),
        t("prod", "REMARK", "产地"),
        t("spell", "SPELL", "拼音"),
        n("W", "FOODISH", "食部(g)", "基本信息"),
        n("water", "WATER", "水分(g)", "基本信息"),
        n("PR", "PROTEIN", "蛋白质(g)", "基本营养"),
        n("FA", "FAT", "脂肪(g)", "基本营养"),
        n("car", "CARBOHYDRA", "碳水化合物(g)", "基本营养"),
        n("Fib", "FIBER", "不溶性纤维(g)", "基本营养"),
        n("ASH", "ASH", "灰分(g)", "基本营养"),
        n("CHO", "CHOLESTEROL", "胆固醇(g)", "基本营养"),
        n("Eka", "ENERGY", "能量kcal", "基本营养"),
        n("Ekj", "ENERGY_KJ", "能量kJ", "基本营养"),
        n("TVA", "VITA", "维生素A(μg)", "维生素"),
        n("HLB", "CAROTENE", "胡萝卜素(μg)", "维生素"),
        n("RETINOL", "RETINOL", "视黄醇当量(μg)", "维生素"),
        n("LAS", "THIAMIN", "硫胺素(VB1)(mg)", "维生素"),
        n("HHS", "RIBOFLAVIN", "核黄素(VB2)(mg)", "维生素"),
        n("NKS", "NIACIN", "尼克酸(VB3)(mg)", "维生素"),
        n("VC", "VITC", "维生素C(mg)", "维生素"),
        n("TVE", "VITE", "维生素E(mg)", "维生素"),
        n("AVE", "A_VIT_E", "α维生素E(mg)", "维生素"),
        n("VB6", "VITB6", "维生素(B6)(mg)", "维生素"),
        n("FOL", "FOLATE", "叶酸(mg)", "维生素"),
        n("Ca", "CA", "钙(mg)", "微量元素"),
        n("P", "P", "磷(mg)", "微量元素"),
        n("Ka", "K", "钾(mg)", "微量元素"),
        n("Na", "NA", "钠(mg)", "微量元素"),
        n("Mg", "MG", "镁(mg)", "微量元素"),
        n("Fe", "FE", "铁(mg)", "微量元素"),
        n("Zn", "ZN", "锌(mg)", "微量元素"),
        n("Se", "SE", "硒(μg)", "微量元素"),
        n("Cu", "CU", "铜(mg)", "微量元素"),
        n("Mn", "MN", "锰(mg)", "微量元素"),
        n("YI", "I", "碘(mg)", "微量元素"),
    };
}

// Runs a bound statement and reports whether it returned at least one row. Errors from exec_sql
// pass through.
bool found(const QSqlDatabase& db, const QString& sql, const QVariantMap& values)
{
    QSqlQuery q(db);
    exec_sql(q, sql, values);
    return q.next();
}

/// A box's value as a number; nullopt when empty or unreadable.
std::optional<double> number(const FoodForm& form, const QString& control)
{
    // The box is trimmed first. A text that parses to infinity or NaN counts as unreadable, just
    // like an empty one.
    bool ok = false;
    const double v = form.text(control).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// One decimal place for messages, for example 165.04 gives "165.0".
QString figure(double v)
{
    return QString::number(v, 'f', 1);
}

} // namespace

const QList<FoodField>& food_editor_fields()
{
    // A function-local static, so the list is built on the first call and every later call returns
    // the same instance.
    static const QList<FoodField> list = fields();
    return list;
}

// Row keys are upper-cased, and the field columns are all upper-case, so any key case matches. A
// column missing from the row gives an empty box.
FoodForm food_form_from_row(const QHash<QString, QString>& row, int statisticsCount)
{
    QHash<QString, QString> byColumn;
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        byColumn.insert(it.key().toUpper(), it.value());
    FoodForm form;
    for (const FoodField& f : food_editor_fields())
        form.texts.insert(f.control, byColumn.value(f.column));
    // The raw text is kept so that food_cat_to_store can write it back unchanged.
    form.loadedCat = byColumn.value(QStringLiteral("CAT"));
    const StatisticsCategories sc = read_statistics_categories(form.loadedCat);
    // Any id outside 1..statisticsCount shows as blank. For example, with 20 categories, an id of
    // 25 gives 0.
    const auto position = [statisticsCount](int id) { return id >= 1 && id <= statisticsCount ? id : 0; };
    // Current and loaded positions start equal, so an untouched form writes loadedCat back.
    form.nor1 = form.loadedNor1 = position(sc.first);
    form.nor2 = form.loadedNor2 = position(sc.second);
    form.loaded = true;
    // Turns the stored 1-based class into a 0-based position. For example, 3 gives 2. A value of
    // 0, non-numeric text (toInt gives 0) or a value beyond the list gives -1.
    const int xiancat = byColumn.value(QStringLiteral("XIANCAT")).toInt();
    form.foodClass = xiancat >= 1 && xiancat <= food_class_names().size() ? xiancat - 1 : -1;
    return form;
}

FoodForm new_food_form(int statisticsId)
{
    FoodForm form;
    // A negative id becomes 0 (blank). loaded stays false, so food_cat_to_store always builds the
    // text from the positions.
    form.nor1 = qMax(0, statisticsId);
    form.nor2 = -1;
    return form;
}

QString food_cat_to_store(const FoodForm& form)
{
    // For example, a row loaded with positions 3 and 0 whose drop-downs are left alone returns its
    // stored cat verbatim. Changing either drop-down rebuilds the text, with -1 treated as 0.
    if (form.loaded && form.nor1 == form.loadedNor1 && form.nor2 == form.loadedNor2)
        return form.loadedCat;
    return statistics_category_text(qMax(0, form.nor1), qMax(0, form.nor2));
}

QString food_number_text(const QString& typed)
{
    // For example, " 12.5 " gives "12.5000", while "" or "abc" gives "0.0000".
    bool ok = false;
    const double v = typed.trimmed().toDouble(&ok);
    return QString::number(ok && std::isfinite(v) ? v : 0.0, 'f', 4);
}

std::optional<QString> validate_food_record(const QSqlDatabase& db, const QString& mode, const FoodForm& form)
{
    // The required checks and the length check use the untrimmed text, so surrounding spaces count
    // toward the 6 characters. The trimmed code is what gets looked up and stored.
    const QString bh = form.text(QStringLiteral("BH"));
    const QString code = bh.trimmed();
    const QString name = form.text(QStringLiteral("Fname"));
    if (bh.isEmpty())
        return QStringLiteral("编号必须输入");
    if (name.isEmpty())
        return QStringLiteral("名称必须输入");
    if (form.text(QStringLiteral("W")).isEmpty())
        return QStringLiteral("食部必须输入");
    if (code.isEmpty() || bh.size() != 6)
        return QStringLiteral("编号有误！ 产品编号有6位，请输入完整");
    const QString byCode = QStringLiteral("select foodid from food_nutr where foodid=:A");
    // A new food needs both an unused code and an unused name.
    if (mode == kNewFood) {
        if (found(db, byCode, {{QStringLiteral(":A"), code}}))
            return QStringLiteral("新增商品编号重复 ，请修改！");
        if (found(db, QStringLiteral("select foodid from food_nutr where foodname =:A"),
                  {{QStringLiteral(":A"), name}}))
            return QStringLiteral("新增商品名称重复，请修改！");
        return std::nullopt;
    }
    // The code differs from the loaded one, so this is a rename. The new code must be free, and no
    // template may hold both codes.
    if (code != mode) {
        if (found(db, byCode, {{QStringLiteral(":A"), code}}))
            return QStringLiteral("修改商品编号重复 ，请修改！");
        // The database moves template ingredients to the new code; a template that already
        // lists the new code under its key would make that move fail.
        QSqlQuery q(db);
        // b is a template row under the old code, and c is a row in the same template under the
        // new code. The left join only supplies the template's name for the message.
        exec_sql(q,
                 QStringLiteral("select a.CNAME from food_m_b b join food_m_b c on c.BH = b.BH and c.FBH = :B "
                                "left join food_m_a a on a.BH = b.BH where b.FBH = :A limit 1"),
                 {{QStringLiteral(":A"), mode}, {QStringLiteral(":B"), code}});
        if (q.next())
            return QStringLiteral("食物模板 [") + q.value(0).toString() + QStringLiteral("] 已有编号 ") + code +
                   QStringLiteral(" 的食材，编号不能改为 ") + code;
        return std::nullopt;
    }
    // Same code: the name may not belong to any other code.
    if (found(db, QStringLiteral("select foodid from food_nutr where foodid<>:A and foodname=:B"),
              {{QStringLiteral(":A"), code}, {QStringLiteral(":B"), name}}))
        return QStringLiteral("修改商品名称和其他编号的商品名称重复 ，请修改！");
    return std::nullopt;
}

std::optional<FoodNumberProblem> check_food_numbers(const FoodForm& form, const FoodForm& loaded)
{
    // Returns the first offending numeric box in form order. Text fields, blank boxes and decimal
    // texts pass.
    for (const FoodField& f : food_editor_fields()) {
        const QString text = form.text(f.control);
        if (!f.numeric || text.trimmed().isEmpty() || is_decimal_text(text))
            continue;
        // A text left exactly as loaded passes even if it is not a decimal, so stored values never
        // block a save.
        if (loaded.texts.contains(f.control) && loaded.text(f.control) == text)
            continue;
        return FoodNumberProblem{f.control, f.label + QStringLiteral(" 须输入一个数值")};
    }
    return std::nullopt;
}

QHash<QString, QString> food_row_values(const FoodForm& form, const QDateTime& now)
{
    QHash<QString, QString> v;
    const QString code = form.text(QStringLiteral("BH")).trimmed();
    const FoodCodeParts parts = split_food_code(code);
    // Numeric boxes are normalised to four places. FOODID is then overwritten with the trimmed
    // code.
    for (const FoodField& f : food_editor_fields())
        v.insert(f.column, f.numeric ? food_number_text(form.text(f.control)) : form.text(f.control));
    v.insert(QStringLiteral("FOODID"), code);
    v.insert(QStringLiteral("CAT"), food_cat_to_store(form));
    // The 0-based class is stored 1-based, and no class is stored as 0.
    v.insert(QStringLiteral("xiancat"), QString::number(form.foodClass >= 0 ? form.foodClass + 1 : 0));
    // mincat and BIGCAT come from the parts split_food_code returns for the trimmed code.
    v.insert(QStringLiteral("mincat"), QString::number(parts.national));
    v.insert(QStringLiteral("BIGCAT"), QString::number(parts.detail));
    v.insert(QStringLiteral("ver"), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return v;
}

void write_food_record(const QSqlDatabase& db, const QString& mode, const QHash<QString, QString>& values)
{
    const QStringList& cols = food_nutr_columns();
    QVariantMap bound;
    QStringList names, holders, sets;
    // Each column gets its own placeholder, :a0, :a1 and so on. A column with no entry in values
    // binds an empty string.
    for (int i = 0; i < cols.size(); ++i) {
        const QString holder = QStringLiteral(":a%1").arg(i);
        names << cols.at(i);
        holders << holder;
        sets << cols.at(i) + u'=' + holder;
        bound.insert(holder, values.value(cols.at(i)));
    }
    QSqlQuery q(db);
    // kNewFood inserts. Any other mode updates the row whose FOODID is the old code, so this one
    // statement also renames it.
    if (mode == kNewFood) {
        exec_sql(q,
                 QStringLiteral("insert into food_nutr (") + names.join(u',') + QStringLiteral(") values (") +
                     holders.join(u',') + u')',
                 bound);
        return;
    }
    bound.insert(QStringLiteral(":old"), mode);
    exec_sql(q, QStringLiteral("update food_nutr set ") + sets.join(u',') + QStringLiteral(" where FOODID=:old"),
             bound);
    // Zero affected rows alone does not raise an error. The error is raised only when the row
    // under the written code cannot be found either.
    if (q.numRowsAffected() == 0 && !found(db, QStringLiteral("select foodid from food_nutr where foodid=:A"),
                                           {{QStringLiteral(":A"), values.value(QStringLiteral("FOODID"))}}))
        throw SqlError(QStringLiteral("编号 ") + mode + QStringLiteral(" 的记录已不存在"));
}

QHash<QString, FoodValueRange> load_food_value_ranges(const QSqlDatabase& db, const QString& exceptCode)
{
    // Each numeric column contributes one min and one max, so column i sits at result positions 2i
    // and 2i+1.
    QStringList parts;
    QStringList columns;
    for (const FoodField& f : food_editor_fields())
        if (f.numeric) {
            columns << f.column;
            parts << QStringLiteral("min(%1), max(%1)").arg(f.column);
        }
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select ") + parts.join(u',') + QStringLiteral(" from food_nutr where foodid<>:A"),
             {{QStringLiteral(":A"), exceptCode.isNull() ? QStringLiteral("") : exceptCode}}); // never NULL
    QHash<QString, FoodValueRange> ranges;
    // With no other foods the aggregates are NULL and the hash stays empty. food_plausibility then
    // skips the range checks.
    if (q.next() && !q.value(0).isNull())
        for (int i = 0; i < columns.size(); ++i)
            ranges.insert(columns.at(i), {q.value(2 * i).toDouble(), q.value(2 * i + 1).toDouble()});
    return ranges;
}

QHash<QString, QString> food_plausibility(const FoodForm& form, const QHash<QString, FoodValueRange>& ranges)
{
    QHash<QString, QString> marks;
    // A control can gather several reasons, joined by line breaks.
    const auto add = [&marks](const QString& control, const QString& why) {
        QString& text = marks[control];
        text = text.isEmpty() ? why : text + u'\n' + why;
    };
    for (const FoodField& f : food_editor_fields()) {
        if (!f.numeric)
            continue;
        const std::optional<double> v = number(form, f.control);
        if (!v)
            continue;
        if (*v < 0)
            add(f.control, QStringLiteral("数值为负"));
        const auto r = ranges.constFind(f.column);
        if (r == ranges.cend())
            continue;
        // For example, with a table max of 50, any value above 500 is marked. With a min of 2, a
        // positive value below 0.2 is marked. The else means at most one range mark per box, and a
        // zero is never marked low.
        if (r->max > 0 && *v > 10 * r->max)
            add(f.control, QStringLiteral("超过全表最大值 %1 的十倍").arg(QString::number(r->max, 'g', 10)));
        else if (r->min > 0 && *v > 0 && *v < r->min / 10)
            add(f.control, QStringLiteral("不到全表最小值 %1 的十分之一").arg(QString::number(r->min, 'g', 10)));
    }
    if (const auto w = number(form, QStringLiteral("W")); w && *w > 100)
        add(QStringLiteral("W"), QStringLiteral("食部超过 100 g"));

    // An empty or unreadable box counts as 0 in the energy checks.
    const auto val = [&form](const char* control) { return number(form, QString::fromLatin1(control)).value_or(0); };
    const double kcal = val("Eka");
    // For example, PR 10, FA 5, car 20 and Fib 0 give 40+45+80 = 165. Any kcal outside
    // 140.25..189.75 is then marked. With nothing computed, any positive kcal is marked.
    const double computed = 4 * val("PR") + 9 * val("FA") + 4 * val("car") + 2 * val("Fib");
    if (computed > 0 ? std::abs(kcal - computed) > 0.15 * computed : kcal > 0)
        add(QStringLiteral("Eka"),
            QStringLiteral("能量与 4×蛋白质+9×脂肪+4×碳水化合物+2×纤维 = %1 kcal 相差超过 15%").arg(figure(computed)));
    const double kj = val("Ekj");
    // For example, 165 kcal gives 690.36 kJ, and a kJ value more than 13.81 away from it is
    // marked.
    const double fromKcal = kcal * 4.184;
    if (fromKcal > 0 ? std::abs(kj - fromKcal) > 0.02 * fromKcal : kj > 0)
        add(QStringLiteral("Ekj"),
            QStringLiteral("能量kJ 与 能量kcal×4.184 = %1 kJ 相差超过 2%").arg(figure(fromKcal)));
    return marks;
}

QString plausibility_question(const QHash<QString, QString>& marks)
{
    QString text = QStringLiteral("这些数值可能不合理：");
    // Walks the fields rather than the hash so that the lines follow form order. Each field's
    // reasons are joined with "；" so each field stays on one line.
    for (const FoodField& f : food_editor_fields()) {
        const auto it = marks.constFind(f.control);
        if (it != marks.cend())
            text += u'\n' + f.label + QStringLiteral("：") + QString(*it).replace(u'\n', QStringLiteral("；"));
    }
    return text + QStringLiteral("\n仍然保存吗?");
}
