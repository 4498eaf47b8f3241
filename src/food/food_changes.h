#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

/**
 * A change counter of the foods (food_nutr and the allergen groups of food_allergen), for what
 * holds food values in memory: every insert, update and delete of either table moves it (a
 * trigger per table and event), and so does a bulk writer that switched the triggers off with
 * @food_download (the downloads, the derivation of allergen groups), once, through
 * note_food_table_written before it commits. Its value is the row's epoch (made anew with the
 * table, so a rebuilt database never repeats an old value) and the count.
 *
 * TRUNCATE runs no trigger: nothing of ours truncates these tables.
 */

/// Creates the counter table, its row and the triggers where they are missing (start-up, after
/// food_allergen exists). Causes an implicit commit: call it outside a transaction.
void ensure_food_change_counter(const QSqlDatabase& db);

/// The counter's value, or nullopt when the database keeps none (holders then read the food
/// tables every time).
std::optional<QString> food_table_version(const QSqlDatabase& db);

/// Moves the counter: for a writer whose rows the triggers skipped (@food_download set). Does
/// nothing where there is no counter.
void note_food_table_written(const QSqlDatabase& db);

/// Switches the counter's triggers (and the food synchronisation's) off on db for a bulk write
/// and back on, moving the counter once: call finish() before the write's transaction commits.
class BulkFoodWrite
{
public:
    explicit BulkFoodWrite(const QSqlDatabase& db);
    ~BulkFoodWrite();
    BulkFoodWrite(const BulkFoodWrite&) = delete;
    BulkFoodWrite& operator=(const BulkFoodWrite&) = delete;
    /// Moves the counter once.
    void finish();

private:
    QSqlDatabase m_db;
};
