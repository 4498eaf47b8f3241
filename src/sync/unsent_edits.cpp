/*
 * Finds the changed rows and removed codes a download would overwrite. It runs the upload's
 * collect and plan steps without sending anything and keeps only the at-risk foods. It counts them
 * by name, so entries that share a name key count as one.
 */
#include "sync/unsent_edits.h"

#include "sync/food_sync_state.h"

namespace {

QStringList distinct_names(const QList<FoodChange>& foods)
{
    QStringList out;
    QSet<QString> seen;
    for (const FoodChange& c : foods) {
        const QString name = c.foodname.isEmpty() ? c.foodid : c.foodname;
        // Names are deduplicated by FoodKeep::nameKey, so the first spelling seen is the one
        // listed; a food without a name falls back to its code.
        if (!seen.contains(FoodKeep::nameKey(name))) {
            seen.insert(FoodKeep::nameKey(name));
            out << name;
        }
    }
    return out;
}

} // namespace

int UnsentFoodEdits::count() const
{
    return int(distinct_names(foods).size());
}

QStringList UnsentFoodEdits::firstNames(int max) const
{
    return distinct_names(foods).mid(0, max);
}

FoodKeep UnsentFoodEdits::keep() const
{
    FoodKeep k;
    for (const FoodChange& c : foods)
        // A removed code's old name may belong to another food by now: only the code is kept away.
        k.add(c.foodid, c.deleted ? QString() : c.foodname);
    return k;
}

UnsentFoodEdits find_unsent_food_edits(QSqlDatabase db, HttpClient& client, const Tusegroup& settings)
{
    ensure_food_sync_schema(db);
    const UploadBatch batch = collect_changed_foods(db);
    const UploadPlan plan = plan_upload(batch.rows, deleted_foods(db), client, settings);
    UnsentFoodEdits out;
    out.comparisonError = plan.comparisonError;
    for (const FoodChange& c : plan.foods)
        if (c.at_risk())
            out.foods << c;
    return out;
}
