/*
 * Stores the base URL and derives every endpoint address by appending a fixed path below
 * food_service/ to it. Because the join is plain concatenation, the base must end with "/";
 * calling this again replaces every address, and remote tables attached earlier keep their old
 * copies.
 */
#include "remote/usegroup.h"

void set_base_url(Tusegroup& u, const QString& b)
{
    u.base_url = b;
    u.url_code_upload = b + QStringLiteral("food_service/admin/code_upload.php");
    u.url_city_code = b + QStringLiteral("food_service/school/city_code.php");
    u.url_gettoken = b + QStringLiteral("food_service/gettoken.php");
    u.url_tbljson = b + QStringLiteral("food_service/tbljson.php");
    u.url_report = b + QStringLiteral("food_service/admin/report.php");
    u.url_upload_price = b + QStringLiteral("food_service/admin/upload_price.php");
    u.url_login = b + QStringLiteral("food_service/admin/login.php");
    u.url_action = b + QStringLiteral("food_service/school/action.php");
    u.url_edit = b + QStringLiteral("food_service/edit/index.php");
    u.url_help_show = b + QStringLiteral("food_service/help_show.php");
    u.url_notice_show = b + QStringLiteral("food_service/notice_show.php");
    u.url_recharge = b + QStringLiteral("food_service/admin/recharge.php");
}
