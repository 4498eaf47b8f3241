#pragma once

#include <QDialog>
#include <QLayout>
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

/// A fixed dialog border: title and close button only, the size set by the layout.
inline void fix_dialog_border(QDialog& dialog)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    if (QLayout* l = dialog.layout())
        l->setSizeConstraint(QLayout::SetFixedSize);
}
