#include "menu/menu_report_preview.h"

#include "menu/menu_report.h"
#include "platform/prompt.h"
#include "platform/report.h"
#include "platform/sql_error.h"

#include <QAction>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <memory>

void show_menu_report_preview(QWidget* parent, const QSqlDatabase& db, qint64 sid)
{
    QString html;
    try {
        html = menu_report_html(db, sid);
    } catch (const SqlError& e) {
        prompt::message(parent, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
        return;
    }
    std::unique_ptr<QTextDocument> doc(menu_report_document(html));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("menuPreview"));
    preview.setWindowTitle(QStringLiteral("食谱打印预览"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&doc](QPrinter* p) { print_menu_report(*doc, *p); });
    // Saving as PDF needs no printer.
    if (auto* bar = preview.findChild<QToolBar*>()) {
        QAction* save = bar->addAction(QStringLiteral("保存PDF"));
        save->setObjectName(QStringLiteral("savePdf"));
        QObject::connect(save, &QAction::triggered, &preview, [&preview, &db, sid] {
            const QString path = prompt::saveFile(&preview, QStringLiteral("保存PDF"), QStringLiteral("PDF (*.pdf)"),
                                                  QStringLiteral("食谱%1.pdf").arg(sid));
            if (path.isEmpty())
                return;
            try {
                if (!write_menu_report_pdf(db, sid, path))
                    prompt::message(&preview, QStringLiteral("无法写入文件: ") + path, {}, prompt::Icon::Warning);
            } catch (const SqlError& e) {
                prompt::message(&preview, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
            }
        });
    }
    preview.exec();
}

void register_menu_report(const QString& connection_name, std::function<QWidget*()> parent)
{
    register_report(kMenuReportTemplate, [connection_name, parent](const QMap<QString, QString>& parameters, int) {
        const qint64 sid = parameters.value(QStringLiteral("food_paper_id")).toLongLong();
        const QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        if (sid > 0 && db.isValid())
            show_menu_report_preview(parent ? parent() : nullptr, db, sid);
    });
}
