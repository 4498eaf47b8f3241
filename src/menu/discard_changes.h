#pragma once

#include "platform/prompt.h"

#include <QString>

/// The question before a dialog's changes are dropped ("取消", Esc or the title bar).
inline const QString kDiscardChanges = QStringLiteral("放弃所做的修改?");

/// Asks whether the changes of a dialog may be dropped; "取消" (the default) keeps them.
inline bool may_discard_changes(QWidget* dialog)
{
    return prompt::confirm(dialog, kDiscardChanges, QStringLiteral("确认"), prompt::Icon::Question, true);
}
