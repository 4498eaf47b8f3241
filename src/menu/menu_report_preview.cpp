/*
 * Opens the print preview for an HTML report, from which it can be printed, saved as PDF or
 * exported to Excel. Also registers the menu and purchase-list templates so that printing them
 * goes through this preview. show_menu_report_preview and show_purchase_preview build the HTML and
 * fill a ReportView. show_report_preview then renders that view through print_menu_report on each
 * paint request.
 */
#include "menu/menu_report_preview.h"

#include "menu/menu_feature_pages.h"
#include "menu/menu_report.h"
#include "menu/purchase_report.h"
#include "platform/guarded.h"
#include "platform/prompt.h"
#include "platform/report.h"
#include "platform/sql_error.h"

#include <QAction>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <memory>

void show_report_preview(QWidget* parent, const ReportView& view)
{
    // The document lives until the modal dialog returns, so the paint handler's captured reference
    // stays valid for every repaint.
    std::unique_ptr<QTextDocument> doc(menu_report_document(view.html));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(view.objectName);
    preview.setWindowTitle(view.windowTitle);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&doc](QPrinter* p) { print_menu_report(*doc, *p); });
    // The extra actions go onto the toolbar found in the dialog; if none is found, the preview
    // only prints.
    if (auto* bar = preview.findChild<QToolBar*>()) {
        // Saving as PDF needs no printer.
        QAction* save = bar->addAction(QStringLiteral("保存PDF"));
        save->setObjectName(QStringLiteral("savePdf"));
        QObject::connect(save, &QAction::triggered, &preview, [&preview, &view] {
            const QString path =
                prompt::saveFile(&preview, QStringLiteral("保存PDF"), QStringLiteral("PDF (*.pdf)"), view.pdfFile);
            // A cancelled dialog gives an empty path and nothing is written; a failed write shows
            // a warning naming the path.
            if (!path.isEmpty() && !write_report_pdf(view.html, path, view.pdfTitle))
                prompt::message(&preview, QStringLiteral("无法写入文件: ") + path, {}, prompt::Icon::Warning);
        });
        if (view.exportExcel) {
            QAction* excel = bar->addAction(QStringLiteral("导出Excel"));
            excel->setObjectName(QStringLiteral("exportExcel"));
            QObject::connect(excel, &QAction::triggered, &preview, [&preview, &view] { view.exportExcel(&preview); });
        }
    }
    preview.exec();
}

void show_menu_report_preview(QWidget* parent, const QSqlDatabase& db, qint64 sid)
{
    ReportView view;
    // The HTML is built under guarded; when it reports failure, no preview opens.
    if (!guarded(parent, [&] { view.html = menu_report_html(db, sid); }))
        return;
    view.objectName = QStringLiteral("menuPreview");
    view.windowTitle = QStringLiteral("食谱打印预览");
    view.pdfTitle = QStringLiteral("带量食谱");
    view.pdfFile = QStringLiteral("食谱%1.pdf").arg(sid);
    // The database handle and sid are copied into the action, which runs later from the dialog.
    view.exportExcel = [db, sid](QWidget* w) { export_menu_excel(w, db, sid); };
    show_report_preview(parent, view);
}

void show_purchase_preview(QWidget* parent, const QSqlDatabase& db, qint64 sid, int children)
{
    ReportView view;
    if (!guarded(parent, [&] { view.html = purchase_list_html(db, sid, children); }))
        return;
    view.objectName = QStringLiteral("purchasePreview");
    view.windowTitle = QStringLiteral("采购单打印预览");
    view.pdfTitle = QStringLiteral("采购单");
    view.pdfFile = QStringLiteral("采购单%1_%2人.pdf").arg(sid).arg(children);
    view.exportExcel = [db, sid, children](QWidget* w) { export_menu_excel(w, db, sid, children); };
    show_report_preview(parent, view);
}

void register_menu_report(const QString& connection_name, std::function<QWidget*()> parent)
{
    register_report(kMenuReportTemplate, [connection_name, parent](const QMap<QString, QString>& parameters, int) {
        const qint64 sid = parameters.value(QStringLiteral("food_paper_id")).toLongLong();
        // The connection is looked up without being opened, at each print, and the template prints
        // only for a positive sid on a valid connection.
        const QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        if (sid > 0 && db.isValid())
            show_menu_report_preview(parent ? parent() : nullptr, db, sid);
    });
    register_report(kPurchaseReportTemplate, [connection_name, parent](const QMap<QString, QString>& parameters, int) {
        const qint64 sid = parameters.value(QStringLiteral("food_paper_id")).toLongLong();
        const int children = parameters.value(QStringLiteral("children")).toInt();
        const QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        // The purchase list also needs a positive number of children.
        if (sid > 0 && children > 0 && db.isValid())
            show_purchase_preview(parent ? parent() : nullptr, db, sid, children);
    });
}
