#pragma once

#include <QString>
#include <QStringList>

/** The settings the whole program shares; remote tables receive a copy when attached. */
struct Tusegroup
{
    QString temp_dir;
    QString unit_city;
    QString unit_area;
    QString base_url;
    int login_state = -1;
    QString program_dir; ///< with trailing separator
    QString unit_name;
    QString operator_id;
    QString operator_password;
    QString operator_name;
    QString unit_id = QStringLiteral("1");
    QString url_code_upload;
    QString url_city_code;
    QString url_gettoken;
    QString url_tbljson;
    QString url_report;
    QString url_upload_price;
    QString url_login;
    QString url_action;
    QString url_edit;
    QString url_help_show;
    QString url_notice_show;
    QString url_recharge; ///< base URL + "food_service/admin/recharge.php"
    QStringList cookie_list;
};

/// Sets the service base URL (ending in "/") and every endpoint address below it.
void set_base_url(Tusegroup& settings, const QString& base_url);
