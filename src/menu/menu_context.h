#pragma once

#include "platform/school_config.h"

#include <QSqlDatabase>
#include <QString>

/** What the menu windows need of the service context, handed over by their opener. */
struct MenuContext
{
    QSqlDatabase db;       ///< the shared local connection
    QString operator_name; ///< written as the maker of a new menu
    QString program_dir;   ///< with a trailing separator; the report templates lie below it
    Tschool_config config; ///< the meal slots the kindergarten serves
};
