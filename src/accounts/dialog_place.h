#pragma once

#include <QWidget>

/// Centres a dialog on the main window: the top-most window above its opener.
inline void centre_on_main_window(QWidget& dialog, QWidget* opener)
{
    QWidget* top = opener ? opener->window() : nullptr;
    while (top && top->parentWidget())
        top = top->parentWidget()->window();
    if (!top)
        return;
    dialog.adjustSize();
    dialog.move(top->frameGeometry().center() - dialog.rect().center());
}
