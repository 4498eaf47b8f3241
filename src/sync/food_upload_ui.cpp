#include "sync/food_upload_ui.h"

#include "app/data_module.h"
#include "platform/prompt.h"
#include "sync/upload_preview.h"

FoodUploadRun upload_food_table(QWidget* parent)
{
    if (!DataModule1 || !DataModule1->httpclient)
        return {};
    const FoodUploadRun run = upload_code(DataModule1->conn, *DataModule1->httpclient, DataModule1->usegroup,
                                          [parent](const UploadPlan& plan) {
                                              return TFormUploadPreview::confirm(parent, plan);
                                          });
    if (run.outcome == FoodUploadRun::Cancelled)
        return run;
    DataModule1->write_log(QStringLiteral("上传食物库"), run.message);
    prompt::Icon icon = prompt::Icon::Auto;
    if (run.outcome == FoodUploadRun::Unknown || run.outcome == FoodUploadRun::Refused)
        icon = prompt::Icon::Warning;
    prompt::message(parent, run.message, {}, icon);
    return run;
}
