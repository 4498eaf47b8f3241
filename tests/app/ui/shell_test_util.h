#pragma once

#include "modal_steps.h"
#include "qt_print.h"
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

/** Helpers shared by the application-shell window tests. */
namespace uitest {

/// Types text into a widget as key events, one character at a time.
inline void typeText(QWidget* w, const QString& text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

/// Stores a row of sys_user (replacing one of the same account) as given, without hashing.
inline void putOperator(const QSqlDatabase& db, const QString& account, const QString& stored)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("replace into sys_user (userid, userpass) values (?, ?)"));
    q.addBindValue(account);
    q.addBindValue(stored);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
}

/// The stored userpass of an account; null when there is no row.
inline QVariant storedPassword(const QSqlDatabase& db, const QString& account)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select userpass from sys_user where BINARY userid = ?"));
    q.addBindValue(account);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    return q.next() ? q.value(0) : QVariant();
}

/// Acts on modal windows in turn while a modal loop runs (modal_steps.h).
using ::ModalDriver;

} // namespace uitest
