#pragma once

#include <QString>

/**
 * Reads one value of a Windows-style INI file the way the program's own config.ini is
 * written by hand: section and key names compare without case, the value is the rest of
 * the line after "=" with surrounding blanks and one pair of enclosing quotes removed.
 * The file may be UTF-8 or GBK.
 */
QString read_ini_value(const QString& path, const QString& section, const QString& key,
                       const QString& defaultValue = {});
