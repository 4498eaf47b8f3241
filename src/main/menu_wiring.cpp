#include "main/menu_wiring.h"

#include "accounts/form5.h"
#include "app/data_module.h"
#include "app/ui/tformm.h"
#include "prices/tform24.h"
#include "prices/tformprice.h"
#include "shop/tform12.h"
#include "sync/code_download.h"
#include "sync/download_worker.h"
#include "sync/food_upload_ui.h"

#include <QAction>

void wire_food_download(TFormM& form)
{
    // The worker belongs to the main window: one run at a time, freed with the window
    // (its destructor waits for a run in progress, so the food table is never left half written).
    auto* worker = new FoodDownloadWorker(&form);
    worker->setObjectName(QStringLiteral("JvThread1"));
    QObject::connect(worker, &FoodDownloadWorker::statusChanged, &form, &TFormM::setStatusCaption);
    QObject::connect(worker, &FoodDownloadWorker::finished, &form,
                     [&form](const FoodDownloadResult&) { form.setItemEnabled(QStringLiteral("N3"), true); });

    form.setAction(QStringLiteral("N3"), [worker](TFormM* f) {
        if (worker->isRunning())
            return;
        f->setItemEnabled(QStringLiteral("N3"), false);
        get_last_code(f);
        if (!worker->execute({DbParams::of(DataModule1->conn), DataModule1->usegroup.url_city_code}))
            f->setItemEnabled(QStringLiteral("N3"), !worker->isRunning());
    });
}

void wire_menu(TFormM& form)
{
    form.setAction(QStringLiteral("N8"), [](TFormM* f) { open_kindergarten_accounts(f); });
    wire_food_download(form);
    form.setAction(QStringLiteral("N27"), [](TFormM* f) { open_price_table(f); });
    form.setAction(QStringLiteral("EXCEL1"), [](TFormM* f) { open_price_template(f); });
    form.setAction(QStringLiteral("N22"), [](TFormM* f) { upload_food_table(f); });
    form.setAction(QStringLiteral("N19"), [](TFormM* f) { open_goods(f); });
}
