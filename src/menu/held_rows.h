#pragma once

#include "platform/change_counter.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

/**
 * Rows of a local table held in memory by their code, per database, for as long as a change
 * counter stands still: the rows of codes not held yet are read in one go, and everything is
 * dropped once the counter moved. Codes that were asked for and have no row are remembered as
 * such when `rememberMissing` (the reader then knows every row of a code it was given).
 */
template <class Row> class HeldRows
{
public:
    using Rows = QHash<QString, Row>;

    HeldRows(QString counter, bool rememberMissing) : m_counter(std::move(counter)), m_rememberMissing(rememberMissing)
    {
    }

    /// The held rows, after `read(missing codes)` (which returns the rows it found by code) has
    /// added those of `codes` not held yet; nullopt when the database keeps no such counter.
    template <class Read> std::optional<Rows> get(const QSqlDatabase& db, const QStringList& codes, Read&& read)
    {
        const std::optional<QString> version = change_counter::value(db, m_counter);
        if (!version)
            return std::nullopt;
        const QString key = QStringLiteral("%1:%2/%3").arg(db.hostName()).arg(db.port()).arg(db.databaseName());
        QStringList missing;
        {
            QMutexLocker lock(&m_mutex);
            Held& held = heldAt(key, *version);
            QSet<QString> listed;
            for (const QString& c : codes)
                if (!held.rows.contains(c) && !held.missing.contains(c) && !listed.contains(c)) {
                    listed.insert(c);
                    missing << c;
                }
            if (missing.isEmpty())
                return held.rows;
        }
        const Rows found = read(missing);
        QMutexLocker lock(&m_mutex);
        // A change after the counter was read is seen by the next call, which reads them again.
        Held& held = heldAt(key, *version);
        for (auto it = found.cbegin(); it != found.cend(); ++it)
            held.rows.insert(it.key(), it.value());
        if (m_rememberMissing)
            for (const QString& c : missing)
                if (!found.contains(c))
                    held.missing.insert(c);
        return held.rows;
    }

private:
    struct Held
    {
        QString version;
        Rows rows;
        QSet<QString> missing;
    };

    Held& heldAt(const QString& key, const QString& version)
    {
        Held& held = m_byDatabase[key];
        if (held.version != version)
            held = {version, {}, {}};
        return held;
    }

    const QString m_counter;
    const bool m_rememberMissing;
    QMutex m_mutex;
    QHash<QString, Held> m_byDatabase;
};
