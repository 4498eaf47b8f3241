#include "remote/usegroup.h"

void set_service_endpoints(Tusegroup& s, const QString& b)
{
    s.base_url = b;
    s.url_code_upload = b + QStringLiteral("food_service/admin/code_upload.php");
    s.url_city_code = b + QStringLiteral("food_service/school/city_code.php");
    s.url_gettoken = b + QStringLiteral("food_service/gettoken.php");
    s.url_tbljson = b + QStringLiteral("food_service/tbljson.php");
    s.url_report = b + QStringLiteral("food_service/admin/report.php");
    s.url_upload_price = b + QStringLiteral("food_service/admin/upload_price.php");
    s.url_login = b + QStringLiteral("food_service/admin/login.php");
    s.url_action = b + QStringLiteral("food_service/school/action.php");
    s.url_edit = b + QStringLiteral("food_service/edit/index.php");
    s.url_help_show = b + QStringLiteral("food_service/help_show.php");
    s.url_notice_show = b + QStringLiteral("food_service/notice_show.php");
}

namespace shared_settings {

namespace {
const Tusegroup* g_published = nullptr;
}

void publish(const Tusegroup* settings)
{
    g_published = settings;
}

const Tusegroup* published()
{
    return g_published;
}

} // namespace shared_settings
