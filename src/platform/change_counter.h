#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

/**
 * Change counters of local tables, for what holds rows of them in memory: a counter moves with
 * every insert, update and delete of the tables it watches (a trigger per table and event), and
 * a bulk writer that switched the triggers off on its connection (@bulk_write, see BulkWrite)
 * moves it once before it commits. A counter's value is its row's epoch (made anew with the
 * row, so a rebuilt database never repeats an old value) and its count: two equal values mean
 * the tables did not change in between.
 *
 * TRUNCATE runs no trigger: nothing of ours truncates a watched table.
 */
namespace change_counter {

/// The counters of the local database and what they watch.
inline const QString kFoods = QStringLiteral("foods");   ///< food_nutr and food_allergen
inline const QString kPrices = QStringLiteral("prices"); ///< supply_price

/// Creates the local database's counters where they are missing (start-up, after food_allergen
/// exists). Causes an implicit commit.
void ensure_local(const QSqlDatabase& db);

/// Creates the counters' table, the counter `name` and its triggers on `tables` where they are
/// missing (start-up). Causes an implicit commit: call it outside a transaction.
void ensure(const QSqlDatabase& db, const QString& name, const QStringList& tables);

/// The counter's value, or nullopt when the database keeps no such counter (holders then read
/// the tables every time).
std::optional<QString> value(const QSqlDatabase& db, const QString& name);

/// Moves the counter once: for a writer whose rows the triggers skipped. Does nothing where
/// there is no counter.
void note_written(const QSqlDatabase& db, const QString& name);

/// Switches every counter's triggers off on db for a bulk write, and on again when it ends;
/// finish() moves the counter once and belongs before the write's commit.
class BulkWrite
{
public:
    BulkWrite(const QSqlDatabase& db, const QString& name);
    ~BulkWrite();
    BulkWrite(const BulkWrite&) = delete;
    BulkWrite& operator=(const BulkWrite&) = delete;
    void finish();

private:
    QSqlDatabase m_db;
    QString m_name;
};

/// Switches the triggers off (or on) on db: for a writer that ends with note_written itself.
void set_bulk_write(const QSqlDatabase& db, bool on);

} // namespace change_counter
