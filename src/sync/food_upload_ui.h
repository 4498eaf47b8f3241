#pragma once

#include "sync/food_upload.h"

class QWidget;

/// "上传更新的食物库数据" on the service context (DataModule1): the preview, the upload, the
/// code refresh and one closing message (none when the preview was cancelled).
FoodUploadRun upload_food_table(QWidget* parent = nullptr);
