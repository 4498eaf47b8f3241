// The food upload of the reference service beyond its rows: removed codes (log_delete) applied
// in the upload's transaction, names that clash named food by food, an upload sent twice under
// one id stored once, and the last upload a client had accepted.
#include "service_client.h"
#include "testenv.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace svctest;

namespace {

std::string food(const std::string& id, const std::string& name, const std::string& energy = "100")
{
    return nlohmann::json{{"FOODID", id}, {"FOODNAME", name}, {"ENERGY", energy}}.dump();
}

std::string removed(std::initializer_list<const char*> codes)
{
    nlohmann::json list = nlohmann::json::array();
    for (const char* c : codes)
        list.push_back({{"tblname", "food_nutr"}, {"keyid", c}, {"ver", "2026-01-01 00:00:00"}});
    return list.dump();
}

struct Answer
{
    int status = 0;
    std::string code, msg, body;
};

Answer upload(const std::string& rows, const std::string& deletes = {}, const std::string& clientId = {},
              const std::string& uploadId = {})
{
    Fields f = {
        {"action", "upload_code"}, {"token", token()},  {"food_nutr", rows},     {"code_city", ""},
        {"code_area", ""},         {"code_street", ""}, {"log_delete", deletes}, {"last", "2026-01-01 00:00:00"}};
    if (!clientId.empty())
        f.insert(f.end(), {{"client_id", clientId}, {"upload_id", uploadId}});
    auto r = post("/food_service/admin/code_upload.php", f);
    if (!r)
        return {};
    return {r->status, extractTag(r->body, "code"), extractTag(r->body, "msg"), r->body};
}

Answer lastUpload(const std::string& clientId)
{
    auto r = post("/food_service/admin/code_upload.php",
                  {{"action", "last_upload"}, {"token", token()}, {"client_id", clientId}});
    if (!r)
        return {};
    return {r->status, extractTag(r->body, "code"), extractTag(r->body, "upload_id"), r->body};
}

std::string nameOf(const std::string& id)
{
    const QStringList lines =
        testenv::adminSql(
            QStringLiteral("food_service"),
            QStringLiteral("SELECT FOODNAME FROM food_nutr WHERE FOODID='%1';").arg(QString::fromStdString(id)))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.size() >= 2 ? lines[1].toStdString() : std::string("<none>");
}

class ServiceUpload : public ::testing::Test
{
protected:
    void SetUp() override { testenv::resetServiceDb(); }
};

} // namespace

TEST_F(ServiceUpload, ARenamedCodeArrivesWithItsOldCodeRemoved)
{
    // 012001 "大米" became 012999 on the client: without the removal the name is taken.
    const Answer a = upload("[" + food("012999", "大米") + "]", removed({"012001"}));
    EXPECT_EQ(a.code, "0") << a.body;
    EXPECT_EQ(nameOf("012999"), "大米");
    EXPECT_EQ(nameOf("012001"), "<none>");
    EXPECT_EQ(countRows("log_delete", "tblname='food_nutr' AND keyid='012001'"), 1);
    // Sent again (nothing left to remove): accepted, no second removal logged.
    EXPECT_EQ(upload("", removed({"012001"})).code, "0");
    EXPECT_EQ(countRows("log_delete", "keyid='012001'"), 1);
}

TEST_F(ServiceUpload, TwoFoodsThatSwapNamesArriveInOneUpload)
{
    const Answer a = upload("[" + food("012001", "粳米(标一)") + "," + food("012002", "大米") + "]");
    EXPECT_EQ(a.code, "0") << a.body;
    EXPECT_EQ(nameOf("012001"), "粳米(标一)");
    EXPECT_EQ(nameOf("012002"), "大米");
}

TEST_F(ServiceUpload, ClashingNamesAreNamedAndNothingIsStored)
{
    const std::string before = checksums();
    // 012002 is removed and 012998 changed; 012997 takes the name of 012003, 012996 that of 012004.
    const Answer a = upload("[" + food("012998", "新食物") + "," + food("012997", "糯米") + "," +
                                food("012996", nameOf("012004")) + "]",
                            removed({"012002"}));
    EXPECT_EQ(a.code, "5") << a.body;
    EXPECT_NE(a.msg.find("012997"), std::string::npos) << a.msg;
    const auto clashes = nlohmann::json::parse(extractTag(a.body, "name_clash"));
    ASSERT_EQ(clashes.size(), 2u) << a.body;
    EXPECT_EQ(clashes[0]["FOODID"], "012997");
    EXPECT_EQ(clashes[0]["FOODNAME"], "糯米");
    EXPECT_EQ(clashes[0]["other"], "012003");
    EXPECT_EQ(clashes[1]["other"], "012004");
    EXPECT_EQ(checksums(), before); // the removal and the other rows went with it
    EXPECT_EQ(countRows("upload_log"), 0);
}

TEST_F(ServiceUpload, AnUploadSentTwiceUnderOneIdIsStoredOnce)
{
    EXPECT_EQ(lastUpload("client-a").code, "0");
    EXPECT_EQ(lastUpload("client-a").msg, ""); // none yet
    EXPECT_EQ(upload("[" + food("012001", "大米", "300") + "]", {}, "client-a", "up-1").code, "0");
    const Answer again = upload("[" + food("012001", "大米", "999") + "]", {}, "client-a", "up-1");
    EXPECT_EQ(again.code, "0") << again.body;
    EXPECT_EQ(countRows("food_nutr", "FOODID='012001' AND ENERGY=300"), 1);
    EXPECT_EQ(countRows("upload_log", "client_id='client-a'"), 1);
    EXPECT_EQ(lastUpload("client-a").msg, "up-1");

    // Another client's upload is not this client's last one; an upload without ids is logged too.
    EXPECT_EQ(upload("", {}, "client-b", "up-1").code, "0");
    EXPECT_EQ(upload("").code, "0");
    EXPECT_EQ(upload("", {}, "client-a", "up-2").code, "0");
    EXPECT_EQ(lastUpload("client-a").msg, "up-2");
    EXPECT_EQ(lastUpload("client-b").msg, "up-1");
    EXPECT_EQ(countRows("upload_log"), 4);
}

TEST_F(ServiceUpload, MalformedRemovalsAndIdsAreRefused)
{
    const struct
    {
        std::string deletes, clientId, uploadId;
    } cases[] = {
        {"{}", "", ""},
        {R"([{"tblname":"code_city","keyid":"320100"}])", "", ""},
        {R"([{"tblname":"food_nutr","keyid":"12"}])", "", ""},
        {R"([{"tblname":"food_nutr"}])", "", ""},
        {"", "client' OR '1'='1", "u"},
        {"", "client-a", ""},
        {"", std::string(41, 'a'), "u"},
    };
    for (const auto& c : cases) {
        const Answer a = upload("", c.deletes, c.clientId, c.uploadId);
        EXPECT_EQ(a.code, "2") << c.deletes << " " << c.clientId << ": " << a.body;
    }
    // upload() leaves both ids out when clientId is empty; one id alone is sent by hand.
    auto r = post("/food_service/admin/code_upload.php",
                  {{"action", "upload_code"}, {"token", token()}, {"food_nutr", ""}, {"upload_id", "u"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(extractTag(r->body, "code"), "2") << r->body;
    EXPECT_EQ(lastUpload("client' OR '1'='1").code, "2");
    EXPECT_EQ(countRows("upload_log"), 0);
}
