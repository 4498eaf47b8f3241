#include "sync/food_upload_ui.h"

#include "app/data_module.h"
#include "platform/prompt.h"
#include "sync/food_upload.h"
#include "sync/upload_preview.h"

void upload_food_table(QWidget* parent)
{
    if (!DataModule1 || !DataModule1->httpclient)
        return;
    const FoodUploadRun run = upload_code(DataModule1->conn, *DataModule1->httpclient, DataModule1->usegroup,
                                          [parent](const QList<FoodChange>& changes) {
                                              return TFormUploadPreview::confirm(parent, changes);
                                          });
    if (run.outcome == FoodUploadRun::Cancelled)
        return;
    DataModule1->write_log(QStringLiteral("上传食物库"), run.message);
    prompt::message(parent, run.message);
}
