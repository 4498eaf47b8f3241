#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

/**
 * The dishes of one meal slot of one weekday of a menu, with every ingredient row, as they
 * stand in the database. The designer's undo history keeps one before and one after each
 * change and puts either back exactly (the same dish ids and ingredient row ids).
 */
struct SlotSnapshot
{
    struct Ingredient
    {
        qint64 id = 0;
        QString FBH;
        QString FFN;
        QVariant W;
    };
    struct Dish
    {
        qint64 BH = 0;
        QString CNAME;
        QDate SDATE;
        QVariant catid, catname, PYM, maker;
        QList<Ingredient> ingredients;
    };

    qint64 sid = 0;
    QString cat;
    int weekday = 0;
    QList<Dish> dishes;

    bool operator==(const SlotSnapshot& o) const;
};

/// Reads the slot as it stands. SQL errors throw SqlError.
SlotSnapshot read_slot(const QSqlDatabase& db, qint64 sid, const QString& cat, int weekday);

/// Deletes dish bh of the slot (its ingredient rows go with it), in one transaction. SQL errors
/// throw SqlError.
void delete_dish(const QSqlDatabase& db, qint64 sid, const QString& cat, qint64 bh);

/// Replaces what the slot holds now by the snapshot, in one transaction (all or nothing).
/// SQL errors throw SqlError after the rollback.
void restore_slot(const QSqlDatabase& db, const SlotSnapshot& snapshot);

/**
 * One change of the dishes of a slot and day, as the designer's undo history keeps it: redo()
 * makes the change, undo() puts the slot back as it was, and redo() after an undo makes it
 * again. A change the dish editor has already written is kept as the slot before and after it
 * (redo writes the after state, the same rows again); a dish deletion is made by the first
 * redo, which reads the slot around it.
 */
class SlotStep
{
public:
    /// A change written already: the slot before and after it.
    SlotStep(SlotSnapshot before, SlotSnapshot after);
    /// Deleting dish bh of the slot cat and weekday of menu sid.
    static SlotStep dish_deletion(qint64 sid, const QString& cat, int weekday, qint64 bh);

    /// Makes the change. SQL errors throw SqlError, and nothing is changed.
    void redo(const QSqlDatabase& db);
    /// Puts the slot back as it was. SQL errors throw SqlError, and nothing is changed.
    void undo(const QSqlDatabase& db) const;
    /// False when the change left the slot as it was (nothing to undo).
    bool changes() const { return !(m_before == m_after); }
    int weekday() const { return m_before.weekday; }

private:
    SlotStep() = default;

    SlotSnapshot m_before, m_after;
    qint64 m_deleteBh = 0; ///< the dish a deletion not yet made removes (0: none)
};
