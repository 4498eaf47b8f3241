#pragma once

#include <QSqlDatabase>
#include <functional>

class QWidget;

/// Shows the printed menu in a print preview (A4 landscape) from which it is printed or saved
/// as PDF; works without any printer installed.
void show_menu_report_preview(QWidget* parent, const QSqlDatabase& db, qint64 sid);

/// Makes the menu template print through the preview, on the named connection (looked up at
/// print time, so the registration never outlives it); the parent is asked for at print time.
void register_menu_report(const QString& connection_name, std::function<QWidget*()> parent);
