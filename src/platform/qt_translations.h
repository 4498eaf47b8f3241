#pragma once

#include <QStringList>

/**
 * Qt's own texts (standard buttons, the print, file and input dialogs) in simplified Chinese,
 * for the whole program, from the translations Qt installs (qtbase_zh_CN and the others).
 */
namespace qt_translations {

/// Loads the simplified-Chinese catalogues of Qt into the application (once; later calls do
/// nothing). Returns the catalogues loaded, empty when none was found.
QStringList install();

} // namespace qt_translations
