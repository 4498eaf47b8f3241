/*
 * Reports a failed code-table download and, before the food table is replaced, asks the operator
 * what to do with local food edits not uploaded yet. ask_before_food_download finds those edits,
 * names at most five of them, and maps the four choices to a FoodKeep or to nullopt, which stops
 * the download.
 */
#include "sync/code_download.h"

#include "platform/app_error.h"
#include "platform/prompt.h"
#include "sync/food_upload_ui.h"
#include "sync/unsent_edits.h"

void report_code_download(QWidget* parent, const CodeDownloadResult& result)
{
    if (result.outcome == CodeDownloadResult::Failed)
        prompt::message(parent, kCodeDownloadFailed + result.error);
}

std::optional<FoodKeep> ask_before_food_download(QWidget* parent, const ServiceAccess& context)
{
    UnsentFoodEdits edits;
    try {
        edits = find_unsent_food_edits(context.db, context.http, context.settings);
    } catch (const std::exception& e) {
        prompt::message(parent, QStringLiteral("错误:无法检查本地还没有上传的食物修改，没有更新本地食材库。\n") +
                                    error_text(e));
        return std::nullopt;
    }
    // With no edits, an empty FoodKeep lets the download replace every food.
    if (edits.isEmpty())
        return FoodKeep{};

    constexpr int kShown = 5;
    const QStringList names = edits.firstNames(kShown);
    QString text = QStringLiteral("本地有 %1 个食物的修改还没有上传到服务端：%2%3。\n")
                       .arg(edits.count())
                       .arg(names.join(QStringLiteral("、")))
                       .arg(edits.count() > kShown ? QStringLiteral(" 等") : QString());
    if (!edits.comparisonError.isEmpty())
        text += QStringLiteral("（无法读取服务端的数据来比较：%1；上次上传后修改过的食物都算在内。）\n")
                    .arg(edits.comparisonError);
    text += QStringLiteral("更新本地食材库会用服务端的数据覆盖这些修改。");
    enum { UploadFirst, KeepLocal, Overwrite, Cancel };
    const int choice = prompt::choose(parent, text,
                                      {QStringLiteral("先上传"), QStringLiteral("保留本地修改"),
                                       QStringLiteral("覆盖本地修改"), QStringLiteral("取消")},
                                      UploadFirst, Cancel, QStringLiteral("更新本地食材库"), prompt::Icon::Warning);
    switch (choice) {
    case UploadFirst:
        // The upload says how it went; only an accepted upload lets the download go on.
        if (upload_food_table(parent, context).outcome == FoodUploadRun::Accepted)
            return FoodKeep{};
        return std::nullopt;
    case KeepLocal:
        // The edited foods are handed back so the download leaves them alone.
        return edits.keep();
    case Overwrite:
        return FoodKeep{};
    default:
        return std::nullopt;
    }
}
