#pragma once

#include <QMap>
#include <QString>
#include <functional>

class QObject;

/**
 * The report component: it is announced the local database at start-up and prints menus
 * from report templates later on, each renderer from the rows it is given.
 */

/// The identifier of this report component.
int getdllid();

/// The start-up announcement of the local database. The renderers print from the rows they
/// are given, so nothing is kept, returned or logged.
void configprn(QObject* app, int id, QString provider, QString host, int port, QString db, QString user,
               QString password);

/// The named values of a report's parameter text "name=value~~name=value~~".
QMap<QString, QString> report_parameters(const QString& text);

/// Renders one kind of report: receives the parameters and the mode of printreport.
using ReportRenderer = std::function<void(const QMap<QString, QString>& parameters, int mode)>;

/// Makes renderer the one that prints the reports of a template, known by its file name.
void register_report(const QString& template_file_name, ReportRenderer renderer);

/// Shows or prints a report from its template with the parameter text; false when no renderer
/// knows the template.
bool printreport(const QString& template_path, const QString& parameters, int mode);
