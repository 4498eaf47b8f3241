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

/// Replaces what the slot holds now by the snapshot, in one transaction (all or nothing).
/// SQL errors throw SqlError after the rollback.
void restore_slot(const QSqlDatabase& db, const SlotSnapshot& snapshot);
