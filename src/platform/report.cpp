/*
 * Keeps one mutex-guarded map from a template's bare file name to its renderer. printreport looks
 * up the renderer by that name, splits the parameter text into name/value pairs and hands them
 * over. A template with no registered renderer makes printreport return false.
 */
#include "report.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>

namespace {
QMutex g_lock;
QMap<QString, ReportRenderer> g_renderers;
constexpr int kReportComponentId = 20140301;
} // namespace

int getdllid()
{
    return kReportComponentId;
}

void configprn(QObject* app, int id, QString provider, QString host, int port, QString db, QString user,
               QString password)
{
    Q_UNUSED(app);
    Q_UNUSED(id);
    Q_UNUSED(provider);
    Q_UNUSED(host);
    Q_UNUSED(port);
    Q_UNUSED(db);
    Q_UNUSED(user);
    Q_UNUSED(password);
}

QMap<QString, QString> report_parameters(const QString& text)
{
    QMap<QString, QString> values;
    // A part with no '=' or starting with it (eq 0) is dropped, and a repeated name keeps its last
    // value: "a=1~~=x~~a=2" gives {a: 2}.
    for (const QString& part : text.split(QStringLiteral("~~"), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(part.left(eq), part.mid(eq + 1));
    }
    return values;
}

namespace {
// Templates are named with either separator (the program folder's own and the backslash of
// the template names).
QString templateFileName(const QString& path)
{
    // lastIndexOf gives -1 when neither separator occurs, so mid(0) keeps the whole name;
    // "C:/pk\\menu" gives "menu".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}
} // namespace

void register_report(const QString& template_file_name, ReportRenderer renderer)
{
    QMutexLocker guard(&g_lock);
    g_renderers.insert(templateFileName(template_file_name), std::move(renderer));
}

bool printreport(const QString& template_path, const QString& parameters, int mode)
{
    ReportRenderer renderer;
    {
        QMutexLocker guard(&g_lock);
        // The renderer is copied out under the lock and called after it is released, so a renderer
        // may call register_report itself.
        renderer = g_renderers.value(templateFileName(template_path));
    }
    if (!renderer)
        return false;
    renderer(report_parameters(parameters), mode);
    return true;
}
