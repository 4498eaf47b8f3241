#pragma once

#include "sync/food_download.h"
#include "sync/food_upload.h"

#include <QStringList>

/** Local food edits the service does not have yet and a download would overwrite. */
struct UnsentFoodEdits
{
    /// Rows changed since upload_last that the download would overwrite or remove, and codes
    /// removed locally that it would bring back (FoodChange::at_risk); every changed row and
    /// removed code when the service's copies could not be read.
    QList<FoodChange> foods;
    QString comparisonError; ///< why the service's copies could not be read; empty when they were

    bool isEmpty() const { return foods.isEmpty(); }
    /// How many foods, by name: a renamed code (its new row and its removed old code) is one.
    int count() const;
    /// The first `max` of those names (the code for a removed food without a name).
    QStringList firstNames(int max) const;
    /// What a download must leave alone to keep them: their codes, and the names of the rows.
    FoodKeep keep() const;
};

/**
 * Finds the local food edits a download would overwrite: the rows the upload would send and
 * the codes removed locally, compared with the service's copies through the table endpoint.
 * A failed comparison read counts every one of them. SQL errors throw.
 */
UnsentFoodEdits find_unsent_food_edits(QSqlDatabase db, HttpClient& client, const Tusegroup& settings);
