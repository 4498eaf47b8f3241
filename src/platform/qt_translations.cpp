/*
 * Installs Qt's simplified-Chinese catalogues into the running application once and returns the
 * names loaded; every later call returns the same static list.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qt_translations {

QStringList install()
{
    static QStringList loaded;
    static bool done = false;
    QCoreApplication* app = QCoreApplication::instance();
    // With no application yet, done stays false, so a later call can still load.
    if (done || !app)
        return loaded;
    done = true;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // qtbase carries the standard buttons and the dialogs; the embedded browser has its own.
    for (const char* name : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(QString::fromLatin1(name), dir) && QCoreApplication::installTranslator(translator)) {
            loaded << QString::fromLatin1(name);
        } else {
            // A catalogue that did not load or install is deleted here rather than kept as a child
            // of the application.
            delete translator;
        }
    }
    return loaded;
}

} // namespace qt_translations
