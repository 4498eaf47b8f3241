/*
 * Collects the allergen groups of a weekly menu from its rows and renders them.
 * compute_week_allergens walks the rows in order. It starts a new DishAllergens whenever the
 * weekday, slot or dish number changes, and ORs each food's group bits into that dish, its slot,
 * its day and the week. A food without a stored allergen row gets its groups from
 * allergen::derive, remembered per call. template_allergens forms the same union per dish template
 * straight from SQL, and the html and mark helpers format the results.
 */
#include "menu/menu_allergens.h"

#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QVariant>

allergen::Groups WeekAllergens::slot(int weekday, const QString& slot) const
{
    // A slot that has no allergen food has no key, and value returns 0 groups for it.
    return slotGroups.value(MenuCost::slot_key(weekday, slot));
}

int WeekAllergens::dishes_with(int group) const
{
    int n = 0;
    // Bit g of a groups value stands for group g; groups 0b101, for example, counts for groups 0
    // and 2.
    for (const DishAllergens& d : dishes)
        if (d.groups & (1 << group))
            ++n;
    return n;
}

WeekAllergens compute_week_allergens(const QList<MenuRow>& rows)
{
    WeekAllergens w;
    QHash<QString, allergen::Groups> derived;
    allergen::Groups confirmedOfDish = 0;
    // When a dish ends, derivedOnly keeps the bits that no confirmed food brought. For example,
    // groups 0b110 with confirmed 0b010 gives 0b100. The confirmed bits are then reset for the
    // next dish.
    auto closeDish = [&] {
        if (!w.dishes.isEmpty())
            w.dishes.last().derivedOnly = w.dishes.last().groups & ~confirmedOfDish;
        confirmedOfDish = 0;
    };
    for (const MenuRow& r : rows) {
        // Rows of one dish must be adjacent: the same dish appearing again after another dish
        // becomes a second entry.
        if (w.dishes.isEmpty() || w.dishes.last().BH != r.BH || w.dishes.last().slot != r.slot ||
            w.dishes.last().weekday != r.weekday) {
            closeDish();
            w.dishes << DishAllergens{r.weekday, r.slot, r.BH, r.dish, 0, 0, {}};
        }
        // A row without a food code still opens its dish, so dishes without ingredients are listed
        // with no groups.
        if (r.foodid.isEmpty())
            continue;
        allergen::FoodAllergens a{0, false};
        if (r.allergens) {
            a = *r.allergens;
        } else {
            // A food without a stored row is derived once per week, however often it is used.
            const auto known = derived.constFind(r.foodid);
            // derive gets the food's table name, or its name when the table name is empty.
            a.groups = known != derived.cend()
                           ? *known
                           : *derived.insert(r.foodid,
                                             allergen::derive(r.foodid, r.tableName.isEmpty() ? r.food : r.tableName));
        }
        // A food with no groups adds nothing, not even to the per-group food lists.
        if (a.groups == 0)
            continue;
        DishAllergens& d = w.dishes.last();
        d.groups |= a.groups;
        if (a.confirmed)
            confirmedOfDish |= a.groups;
        // Each food is listed once per group, however many rows of the dish use it.
        for (int g = 0; g < allergen::kGroupCount; ++g)
            if ((a.groups & (1 << g)) && !d.foods[g].contains(r.food))
                d.foods[g] << r.food;
        w.slotGroups[MenuCost::slot_key(r.weekday, r.slot)] |= a.groups;
        // Only weekdays 1 to 5 are recorded in days; index 0 stays 0, while other weekdays still
        // count toward the slots and the week.
        if (r.weekday >= 1 && r.weekday <= 5)
            w.days[r.weekday] |= a.groups;
        w.week |= a.groups;
    }
    // The last dish is closed here, because the loop closes a dish only when the next one starts.
    closeDish();
    return w;
}

WeekAllergens week_allergens(const QSqlDatabase& db, qint64 sid)
{
    return compute_week_allergens(load_menu_rows(db, sid));
}

QString dish_mark(allergen::Groups groups)
{
    if (groups == 0)
        return {};
    return QLatin1Char('[') + allergen::names_of(groups, QStringLiteral("、"), true) + QLatin1Char(']');
}

QHash<qint64, allergen::Groups> template_allergens(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    exec_sql(q, QStringLiteral("select t.BH, b.FBH, coalesce(n.FOODNAME, b.FFN), fa.groups from food_m_a t "
                               "left join food_m_b b on b.BH = t.BH left join food_nutr n on n.FOODID = b.FBH "
                               "left join food_allergen fa on fa.FOODID = b.FBH"));
    QHash<qint64, allergen::Groups> groups;
    while (q.next()) {
        // operator[] inserts a zero entry first, so every template gets a key, even one with no
        // foods.
        allergen::Groups& g = groups[q.value(0).toLongLong()];
        // The left joins keep a template without foods as a row with a NULL food code; it keeps 0
        // groups.
        if (q.value(1).isNull())
            continue;
        // The stored groups of a food win; without them the groups are derived from the food code
        // and its name, which is food_nutr's name or else FFN.
        g |= q.value(3).isNull() ? allergen::derive(q.value(1).toString(), q.value(2).toString())
                                 : allergen::Groups(q.value(3).toInt());
    }
    return groups;
}

QHash<QString, allergen::Groups> dish_groups(const WeekAllergens& week)
{
    QHash<QString, allergen::Groups> groups;
    for (const DishAllergens& d : week.dishes)
        groups.insert(MenuCost::slot_key(d.weekday, d.slot) + QLatin1Char('/') + QString::number(d.BH), d.groups);
    return groups;
}

QString allergen_matrix_html(const WeekAllergens& week)
{
    QString html = QStringLiteral("<h3>过敏原一览</h3>");
    // A week without groups gets only the heading and one sentence, with no table.
    if (week.week == 0)
        return html + QStringLiteral("<p>本周食谱的菜品不含八类过敏原。</p>");
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\" "
                           "style=\"font-size:8pt\"><thead><tr><th>星期</th><th>餐次</th><th>菜品</th>");
    for (const QString& name : allergen::group_names())
        html += QStringLiteral("<th>%1</th>").arg(name);
    // The heading repeats on every page the matrix runs onto.
    html += QStringLiteral("</tr></thead>");
    for (const DishAllergens& d : week.dishes) {
        // Dishes without groups are left out of the matrix.
        if (d.groups == 0)
            continue;
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td>")
                    .arg(weekday_name(d.weekday), d.slot.toHtmlEscaped(), d.dish.toHtmlEscaped());
        for (int g = 0; g < allergen::kGroupCount; ++g)
            html += (d.groups & (1 << g)) ? QStringLiteral("<td align=\"center\">●</td>") : QStringLiteral("<td></td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p>● 菜品含有该类过敏原；请有过敏史的幼儿家长留意，厨房可按需替换。</p>");
    return html;
}
