#pragma once

#include <QString>
#include <QStringList>

class TableGrid;

/*
 * The small rules of the account windows that need no widgets: the managed-district text
 * of an administrative unit, the recharge-log search condition and the statements and
 * checks of the city/district code table.
 */
namespace accounts {

// ---------------------------------------------------------------- managed districts

/// The entries of a scope text: split at every "/", the empty piece after the last one
/// dropped ("A-x/B-y/" -> {"A-x", "B-y"}; "" -> {}).
QStringList split_scope(const QString& scope);
/// The scope text of a list: each entry followed by "/" ({} -> "").
QString join_scope(const QStringList& entries);
/// One managed district: city + "-" + district.
QString district_entry(const QString& city, const QString& district);

// ---------------------------------------------------------------- validation

/// The first failing check of the administrative-unit dialog, empty when it may be saved.
QString validate_unit(const QString& name, const QString& address);
/// The recharge dialog's check of the amount against the balance shown: "充值数值错误" when
/// the amount is empty, not a number, negative, has more than two decimals, or would make
/// a sum that loses digits; empty when it may be confirmed.
QString validate_recharge(const QString& balance, const QString& amount);

// ---------------------------------------------------------------- deleting an account

/// What the delete button of an account list may do with the selected row.
struct AccountDeletion
{
    bool allowed = false;
    /// allowed: the confirmation question; otherwise the refusal to show.
    QString text;
};

/// The deletion rule of the account lists: an account in the state "正常" is never deleted;
/// a row without an id has nothing to delete (missing_text is shown); otherwise the operator
/// is asked with kind ("单位: ", "个人: "), the name and the state. All texts are taken trimmed.
AccountDeletion account_deletion(const QString& id, const QString& name, const QString& state, const QString& kind,
                                 const QString& missing_text);

// ---------------------------------------------------------------- recharge log search

/// Escapes the wildcards of a LIKE pattern ("%", "_" and the escape character "\") so that
/// the text matches itself.
QString like_literal(const QString& text);
/// The log's search condition: the unit name contains the typed text (matched literally);
/// empty for an empty text.
QString log_search_condition(const QString& typed);

// ---------------------------------------------------------------- city and district codes

/// The district list's restriction to one city.
QString district_restriction(const QString& city_id);
/// The statement that deletes every district of a city (of the district table).
QString delete_districts_statement(const QString& area_table, const QString& city_id);
/// The statement that removes a district just inserted (when its city link failed);
/// empty for an id that is not positive.
QString delete_district_statement(const QString& area_table, qint64 area_id);
/// True when the name (compared exactly, untrimmed) is in the column of any row of the grid.
/// An empty name counts as listed: it is refused the same way.
bool name_listed(const TableGrid& grid, int column, const QString& name);

} // namespace accounts
