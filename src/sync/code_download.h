#pragma once

#include "remote/service_access.h"
#include "sync/food_download.h"

#include <optional>

class QWidget;

/// What the operator is told of a code-table download: a failure shows "同步失败" + the error
/// text; an applied or ignored reply shows nothing.
void report_code_download(QWidget* parent, const CodeDownloadResult& result);

/**
 * Before "更新本地食材库" replaces food rows: looks for local food edits not uploaded yet and,
 * when there are any, says how many and names the first, and lets the operator upload them
 * first, keep them, or overwrite them. The foods the download must leave alone (none to
 * overwrite), or nullopt when nothing may be downloaded (cancelled, the upload first did not
 * succeed, the local rows could not be read).
 */
std::optional<FoodKeep> ask_before_food_download(QWidget* parent, const ServiceAccess& context);
