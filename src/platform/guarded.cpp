/*
 * Turns a SqlError thrown by a callback into a critical prompt over the parent and a false return.
 */
#include "platform/guarded.h"

#include "platform/prompt.h"
#include "platform/sql_error.h"

bool guarded(QWidget* parent, const std::function<void()>& body, const QString& prefix)
{
    try {
        body();
        return true;
    } catch (const SqlError& e) {
        prompt::message(parent, prefix + e.text(), {}, prompt::Icon::Critical);
        return false;
    }
}
