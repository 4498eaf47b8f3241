#pragma once

#include "remote/service_access.h"
#include "sync/food_download.h"

#include <optional>

class QWidget;

/// The code-table download on the context's connection and service: writes the cities,
/// districts and food rows of the service (but those `keep` names); a failure shows
/// "同步失败" + the error text.
void get_last_code(QWidget* parent, const ServiceAccess& context, const FoodKeep& keep = {});

/**
 * Before "更新本地食材库" replaces food rows: looks for local food edits not uploaded yet and,
 * when there are any, says how many and names the first, and lets the operator upload them
 * first, keep them, or overwrite them. The foods the download must leave alone (none to
 * overwrite), or nullopt when nothing may be downloaded (cancelled, the upload first did not
 * succeed, the local rows could not be read).
 */
std::optional<FoodKeep> ask_before_food_download(QWidget* parent, const ServiceAccess& context);
