/*
 * Helpers shared by the writing named actions. transactionalAction runs a body inside
 * runWriteTransaction and turns the way the transaction ended into a reply. dbFailure logs a
 * failed statement and answers code 4. serviceNow formats the local time, and titleRefusal cleans
 * a title in place before checking it.
 */
#include "handlers/school_actions.h"

#include <ctime>

namespace svc {

namespace {

constexpr size_t kMaxTitleChars = 200;

} // namespace

SchoolActionReply transactionalAction(ServiceContext& ctx, const std::function<SchoolActionReply(Db&)>& body)
{
    Db& db = ctx.db();
    SchoolActionReply reply;
    const TxEnd end = runWriteTransaction(db, ctx.config.commitRetries, [&] {
        reply = body(db);
        return reply.code == 0;
    });
    // Committed and RolledBack both return the body's own reply. Only an unknown outcome, a
    // conflict at every try or a failure replace it.
    switch (end) {
    case TxEnd::Committed:
    case TxEnd::RolledBack:
        return reply;
    case TxEnd::Unknown:
        return {7, "数据库提交结果未知", {}, 200};
    case TxEnd::Conflict:
    case TxEnd::Failed:
        break;
    }
    return {4, "数据库错误", {}, 200};
}

SchoolActionReply dbFailure(ServiceContext& ctx, const char* action, const DbResult& r)
{
    ctx.log->warn("sql error action={} sqlstate={} message={}", action, r.sqlstate, r.error);
    return {4, "数据库错误", {}, 200};
}

std::string serviceNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills a caller-owned tm, so concurrent requests do not share the static buffer
    // that localtime uses.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string titleRefusal(std::string& title)
{
    // Titles are plain one-line texts.
    for (char& ch : title)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = ' ';
    // Blank covers an empty title and one made only of spaces, including control characters just
    // turned into spaces.
    if (title.find_first_not_of(' ') == std::string::npos)
        return "标题不能为空";
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, a
    // two-character Chinese title of 6 bytes counts as 2.
    size_t chars = 0;
    for (unsigned char ch : title)
        if ((ch & 0xC0) != 0x80)
            ++chars;
    if (chars > kMaxTitleChars)
        return "标题过长";
    return {};
}

} // namespace svc
