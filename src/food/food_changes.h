#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

/**
 * A change counter of the food table, for what holds food values in memory: every insert,
 * update and delete of food_nutr moves it (a trigger per event), and so does a bulk writer that
 * switched the triggers off with @food_download (the downloads), once, through
 * note_food_table_written before it commits. Its value is the row's epoch (made anew with the
 * table, so a rebuilt database never repeats an old value) and the count.
 *
 * TRUNCATE runs no trigger: nothing of ours truncates food_nutr.
 */

/// Creates the counter table, its row and the three triggers where they are missing (start-up).
/// Causes an implicit commit: call it outside a transaction.
void ensure_food_change_counter(const QSqlDatabase& db);

/// The counter's value, or nullopt when the database keeps none (holders then read the food
/// table every time).
std::optional<QString> food_table_version(const QSqlDatabase& db);

/// Moves the counter: for a writer whose rows the triggers skipped (@food_download set). Does
/// nothing where there is no counter.
void note_food_table_written(const QSqlDatabase& db);
