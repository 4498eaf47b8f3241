#include "service_client.h"

#include "core/config.h"
#include "test_ports.h"
#include "testenv.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace svctest {

httplib::Client client()
{
    httplib::Client c("127.0.0.1", testenv::servicePort());
    // A short connect timeout with a much longer read timeout means a service that is not
    // listening fails fast, while a slow reply still has time to finish.
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(30, 0);
    return c;
}

long long offset()
{
    return testports::tokenOffset();
}

long long seed(const std::string& prefix)
{
    auto c = client();
    auto r = c.Get(prefix + "/food_service/gettoken.php");
    // A missing reply or a non-200 status records a test failure and returns 0, so the calling
    // test keeps running.
    if (!r || r->status != 200) {
        ADD_FAILURE() << "gettoken failed";
        return 0;
    }
    // std::stoll throws if the body does not start with a number.
    return std::stoll(r->body);
}

std::string token()
{
    return std::to_string(seed() + offset());
}

httplib::Result post(const std::string& path, const Fields& fields)
{
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : fields)
        items.push_back({name, value, "", ""});
    auto c = client();
    return c.Post(path, items);
}

httplib::Result table(const Fields& fields)
{
    // The token is placed first and the caller's fields follow, because post sends the fields in
    // vector order.
    Fields all{{"token", token()}};
    all.insert(all.end(), fields.begin(), fields.end());
    return post("/food_service/tbljson.php", all);
}

std::string checksums()
{
    const QString tables = QStringLiteral(
        "school, school_manager, school_log, goods, code_city, code_area, code_street, log_delete, help_article, "
        "foodinfo_article, system_notice, unit_doctor_apply, supply_price, dris_v2, food_nutr, upload_log, "
        "system_notice_recipient");
    return testenv::adminSql(QStringLiteral("food_service"), QStringLiteral("CHECKSUM TABLE %1 EXTENDED;").arg(tables))
        .toStdString();
}

std::string extractTag(const std::string& text, const std::string& name)
{
    const auto a = text.find("<" + name + ">");
    const auto b = text.find("</" + name + ">");
    if (a == std::string::npos || b == std::string::npos || b < a)
        return {};
    // Skips the opening tag, whose length is the name plus two angle brackets. For name "id" in
    // "<id>7</id>": a = 0, b = 5, and substr(4, 1) gives "7".
    return text.substr(a + name.size() + 2, b - a - name.size() - 2);
}

long long countRows(const std::string& table, const std::string& where)
{
    const QString out = testenv::adminSql(QStringLiteral("food_service"),
                                          QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2;")
                                              .arg(QString::fromStdString(table), QString::fromStdString(where)));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first line of the admin output is taken as the column header and the second as the
    // count. With fewer than two non-empty lines the result is -1.
    return lines.size() >= 2 ? lines[1].trimmed().toLongLong() : -1;
}

} // namespace svctest
