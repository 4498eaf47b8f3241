#pragma once

#include "remote/service_access.h"
#include "sync/food_upload.h"

class QWidget;

/// "上传更新的食物库数据" on the context's connection and service: the preview, the upload, the
/// code refresh and one closing message (none when the preview was cancelled).
FoodUploadRun upload_food_table(QWidget* parent, const ServiceAccess& context);
