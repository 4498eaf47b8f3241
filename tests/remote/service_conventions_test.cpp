// Requests of the service conventions against the running test instance of the reference
// service (scripts/service.sh start test). They only read the demo code tables.
#include "platform/settings.h"
#include "remote/service_helpers.h"
#include "remote/usegroup.h"
#include "service_urls.h"
#include "testenv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

class ServiceConventions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppSettings::setInstance(AppSettings::load(QString()));
        g = serviceUrls();
    }

    HttpReply select(HttpClient& client, const QString& token, const QString& sql)
    {
        return client.post(
            g.url_tbljson,
            {{"token", token}, {"action", "select"}, {"sql", sql, true}, {"pageno", "1"}, {"pagenums", "20"}},
            ReplyText::Utf8);
    }

    Tusegroup g;
};

} // namespace

TEST_F(ServiceConventions, TokenFromTheServiceSignsATableRequest)
{
    for (const ClientProfile& profile : {ClientProfile::serviceContext(), ClientProfile::remoteTable()}) {
        HttpClient client(profile);
        QString token;
        ASSERT_NO_THROW(token = get_token(client, g))
            << "is the test service running on " << g.base_url.toStdString() << "? (scripts/service.sh start test)";
        bool ok = false;
        EXPECT_GT(token.toLongLong(&ok), AppSettings::instance().tokenOffset - 1);
        EXPECT_TRUE(ok);

        // A Chinese condition in the UTF-8 sql field finds its row; the UTF-8 reply decodes.
        const HttpReply r = select(
            client, token, QStringLiteral("select city_id, city_name from code_city where city_name = '南京市'"));
        const auto rows = nlohmann::ordered_json::parse(r.text.toStdString());
        ASSERT_TRUE(rows.is_array()) << r.text.toStdString();
        ASSERT_EQ(rows.size(), 1u) << r.text.toStdString();
        EXPECT_EQ(rows[0]["city_name"], "南京市");
        EXPECT_EQ(rows[0]["city_id"], "320100");
        EXPECT_EQ(r.header("total_record"), "1");
    }
}

TEST_F(ServiceConventions, TheServiceRefusesGbkWhereItExpectsUtf8)
{
    HttpClient client(ClientProfile::remoteTable());
    const QString token = get_token(client, g);
    // The same statement with its field sent as GBK bytes is not valid UTF-8 for the service.
    try {
        const HttpReply r = client.post(g.url_tbljson,
                                        {{"token", token},
                                         {"action", "select"},
                                         {"sql", QStringLiteral("select * from code_city where city_name = '南京市'")},
                                         {"pageno", "1"},
                                         {"pagenums", "20"}},
                                        ReplyText::Utf8);
        EXPECT_FALSE(r.text.contains(QStringLiteral("南京市"))) << r.text.toStdString();
    } catch (const RemoteError& e) {
        EXPECT_GE(client.lastStatus(), 400) << e.text().toStdString();
    }
}

TEST_F(ServiceConventions, StatusPrefixAndErrorText)
{
    HttpClient client(ClientProfile::remoteTable());
    const QString token = get_token(client, g);
    // A statement the database rejects comes back as ERR_ and the SQLSTATE.
    const HttpReply r = select(client, token, "select no_such_column from code_city");
    ASSERT_TRUE(r.text.startsWith("ERR_")) << r.text.toStdString();
    EXPECT_EQ(r.text.mid(4, 5).size(), 5);
    EXPECT_EQ(mysqlerrstr(r.text.mid(4, 5)), QString()) << "only duplicate keys have a message";
}

TEST_F(ServiceConventions, ABadTokenIsRefusedAsAnError)
{
    HttpClient client(ClientProfile::remoteTable());
    for (const char* token : {"1", "", "abc"}) {
        try {
            const HttpReply r = select(client, QString::fromLatin1(token), "select * from code_city");
            // A refusal must not look like rows.
            EXPECT_FALSE(r.text.trimmed().startsWith('[')) << token << ": " << r.text.toStdString();
        } catch (const RemoteError& e) {
            EXPECT_GE(client.lastStatus(), 400) << e.text().toStdString();
        }
    }
}
