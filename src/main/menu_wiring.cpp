#include "main/menu_wiring.h"

#include "accounts/form19.h"
#include "accounts/form5.h"
#include "accounts/form6.h"
#include "accounts/form7.h"
#include "accounts/frm_city.h"
#include "app/data_module.h"
#include "app/ui/tformm.h"
#include "content/tfrm_doctor_online.h"
#include "content/tfrm_foodinfo_online.h"
#include "content/tfrm_help_online.h"
#include "content/tfrm_notice_online.h"
#include "food/foodbase.h"
#include "menu/food_one_mat.h"
#include "menu/food_paper_list.h"
#include "menu/form_dris.h"
#include "menu/menu_report_preview.h"
#include "menu/purchase_list.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "prices/tform24.h"
#include "prices/tformprice.h"
#include "shop/tform12.h"
#include "sync/code_download.h"
#include "sync/download_worker.h"
#include "sync/food_sync_state.h"
#include "sync/food_upload_ui.h"

#include <QAction>
#include <QApplication>

void wire_food_download(TFormM& form, TDataModule1& dm)
{
    // Renamed and deleted food codes are logged from the start, so that the upload carries them.
    try {
        ensure_food_sync_schema(dm.conn);
    } catch (const std::exception& e) {
        dm.write_log(QStringLiteral("食物删除记录"), error_text(e));
    }

    // The worker belongs to the main window: one run at a time, freed with the window
    // (its destructor waits for a run in progress, so the food table is never left half written).
    auto* worker = new FoodDownloadWorker(&form);
    worker->setObjectName(QStringLiteral("JvThread1"));
    QObject::connect(worker, &FoodDownloadWorker::statusChanged, &form, &TFormM::setStatusCaption);
    QObject::connect(worker, &FoodDownloadWorker::finished, &form, [&form](const FoodDownloadResult& r) {
        form.setItemEnabled(QStringLiteral("N3"), true);
        // The caption returns to normal at once; the outcome stays in the status bar.
        form.showOutcome(r.ok ? sync_status::kRunDone : sync_status::kErrorPrefix + r.error);
        if (r.codes)
            report_code_download(&form, *r.codes);
    });

    form.setAction(QStringLiteral("N3"), [worker, &dm](TFormM* f) {
        if (worker->isRunning())
            return;
        f->setItemEnabled(QStringLiteral("N3"), false);
        // Local edits not uploaded yet are overwritten only when the operator says so.
        const ServiceAccess context = dm.access();
        const std::optional<FoodKeep> keep = ask_before_food_download(f, context);
        if (!keep) {
            f->setItemEnabled(QStringLiteral("N3"), true);
            return;
        }
        // Both stages, the code tables and then the food table, run on the worker's thread.
        if (!worker->execute({DbParams::of(dm.conn), dm.usegroup.url_city_code, 0, *keep, /*codeTables=*/true}))
            f->setItemEnabled(QStringLiteral("N3"), !worker->isRunning());
    });
}

/// What the menu windows take from the service context.
MenuContext menu_context(TDataModule1& dm)
{
    return {dm.conn, dm.usegroup.operator_name, dm.usegroup.program_dir, dm.school_config};
}

void wire_menu(TFormM& form, TDataModule1& dm)
{
    // Our own tables beside the menus, on an older database too.
    try {
        prepare_menu_tables(dm.conn);
    } catch (const std::exception& e) {
        dm.write_log(QStringLiteral("本地表"), error_text(e));
        prompt::message(&form, QStringLiteral("错误:") + error_text(e));
    }
    register_menu_report(dm.connectionName(), [] { return QApplication::activeWindow(); });
    form.setAction(QStringLiteral("N15"), [&dm](TFormM* f) { show_menu_list(f, menu_context(dm)); });
    form.setAction(QStringLiteral("N8"), [&dm](TFormM* f) { open_kindergarten_accounts(f, dm.access()); });
    form.setAction(QStringLiteral("N9"), [&dm](TFormM* f) { open_unit_accounts(f, dm.access()); });
    form.setAction(QStringLiteral("N10"), [&dm](TFormM* f) { open_personal_accounts(f, dm.access()); });
    form.setAction(QStringLiteral("N20"), [&dm](TFormM* f) { open_recharge_log(f, dm.access()); });
    form.setAction(QStringLiteral("N18"), [&dm](TFormM* f) { open_city_codes(f, dm.access()); });
    form.setAction(QStringLiteral("foodbaseshowfoodbase1"), [&dm](TFormM* f) { show_food_browser(f, dm.conn); });
    wire_food_download(form, dm);
    form.setAction(QStringLiteral("DRIs1"), [&dm](TFormM* f) { open_dris_standards(f, dm.usegroup); });
    form.setAction(QStringLiteral("N16"),
                   [&dm](TFormM* f) { show_dish_templates(f, dm.conn, dm.usegroup.operator_name); });
    form.setAction(QStringLiteral("N13"), [&dm](TFormM* f) { open_help_centre(f, dm.access()); });
    form.setAction(QStringLiteral("N11"), [&dm](TFormM* f) { open_knowledge_centre(f, dm.access()); });
    form.setAction(QStringLiteral("N12"), [&dm](TFormM* f) { open_notice_centre(f, dm.access()); });
    form.setAction(QStringLiteral("N23"), [&dm](TFormM* f) { open_doctor_review(f, dm.access()); });
    form.setAction(QStringLiteral("N27"), [&dm](TFormM* f) { open_price_table(f, dm.access()); });
    form.setAction(QStringLiteral("EXCEL1"), [&dm](TFormM* f) { open_price_template(f, dm.access()); });
    form.setAction(QStringLiteral("N22"), [&dm](TFormM* f) { upload_food_table(f, dm.access()); });
    form.setAction(QStringLiteral("N19"), [&dm](TFormM* f) { open_goods(f, dm.usegroup); });
}
