/*
 * Runs the food upload with the preview dialog as its confirmation step, then logs and shows the
 * closing message; a cancelled preview returns at once, with neither.
 */
#include "sync/food_upload_ui.h"

#include "platform/prompt.h"
#include "sync/upload_preview.h"

FoodUploadRun upload_food_table(QWidget* parent, const ServiceAccess& context)
{
    const FoodUploadRun run = upload_code(context.db, context.http, context.settings, [parent](const UploadPlan& plan) {
        return TFormUploadPreview::confirm(parent, plan);
    });
    if (run.outcome == FoodUploadRun::Cancelled)
        return run;
    context.log(QStringLiteral("上传食物库"), run.message);
    prompt::Icon icon = prompt::Icon::Auto;
    // A refused or unknown outcome shows a warning icon; every other outcome leaves the icon to
    // Auto.
    if (run.outcome == FoodUploadRun::Unknown || run.outcome == FoodUploadRun::Refused)
        icon = prompt::Icon::Warning;
    prompt::message(parent, run.message, {}, icon);
    return run;
}
