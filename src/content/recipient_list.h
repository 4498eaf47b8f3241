#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

/**
 * The recipient list of a notice: one line of entries, each followed by ",", that names whole
 * user classes ("(@)" + class, standing alone), the users of a city or district ("(MC)", "(UC)",
 * "(PC)"), or single units by name. Built here from the ticks of the selection trees and merged
 * into the notice editor's recipient box; the service reads it back into users.
 */
namespace recipient_list {

/** A ticked-or-not node of a selection tree. */
struct Unit
{
    QString name;
    bool ticked = false;
};

struct District
{
    QString name;
    bool ticked = false;
    QList<Unit> units;
};

/** A city: its districts (kindergarten and individual trees) or its management units. */
struct City
{
    QString name;
    bool ticked = false;
    QList<District> districts;
    QList<Unit> units;
};

/// The cities of the local code tables ("select city_name as codename from code_city"), with
/// their districts when asked (one statement per city, bound by name), in the database's order.
/// Throws AppError when a statement fails.
QList<City> city_tree(const QSqlDatabase& db, bool with_districts);

/// The user classes of the first tab, in their order (the first is preselected).
QStringList user_classes();

/// "确定" on 全体用户: "(@)" + the class.
QString class_text(const QString& user_class);
/** What "确定" on a tree tab gives: the list text, or the name it cannot carry. */
struct Selection
{
    QString text;
    /// The first name the text would hold that holds a comma itself (the entry separator),
    /// so the list could not be read back; empty when every name can be written.
    QString unsendable;
};

/// "确定" on 管理用户: a ticked city gives "(MC)" + city + "-,", otherwise its ticked units.
Selection managers_selection(const QList<City>& cities);
/// "确定" on 学校用户 / 个体用户 with the prefix "(UC)" / "(PC)": district by district, a ticked
/// city gives one entry, a ticked district its own, otherwise its ticked units. A city without
/// districts gives nothing.
Selection districts_selection(const QList<City>& cities, const QString& prefix);

/// The recipient box after merging a selection of the given kind and text into it.
QString merge(const QString& box, const QString& kind, const QString& selection);

} // namespace recipient_list
