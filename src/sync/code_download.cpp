#include "sync/code_download.h"

#include "app/data_module.h"
#include "platform/prompt.h"
#include "sync/food_download.h"

void get_last_code(QWidget* parent)
{
    if (!DataModule1)
        return;
    const CodeDownloadResult r =
        download_code_tables(DataModule1->conn, *DataModule1->m, DataModule1->usegroup.url_city_code);
    if (r.outcome == CodeDownloadResult::Failed)
        prompt::message(parent, kCodeDownloadFailed + r.error);
}
