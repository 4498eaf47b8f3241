#include "core/catalogue.h"
#include "core/context.h"
#include "report/pdf_listing.h"

#include <algorithm>

namespace svc {

namespace {

/// The condition must stand on its own inside "WHERE ...": balanced brackets and no clause
/// that would end the condition at its own level.
bool selfContainedCondition(const std::string& condition, std::string& reason)
{
    std::vector<SqlToken> tokens;
    if (!tokenizeSql(condition, tokens, reason))
        return false;
    static const std::set<std::string> clauseWords = {"union", "order", "limit", "group", "having", "into",
                                                      "for", "procedure", "window", "except", "intersect",
                                                      "from", "returning"};
    int depth = 0;
    for (const auto& t : tokens) {
        if (t.type == SqlToken::Punct && t.text == "(")
            ++depth;
        else if (t.type == SqlToken::Punct && t.text == ")" && --depth < 0) {
            reason = "unbalanced brackets in the condition";
            return false;
        } else if (depth == 0 && t.type == SqlToken::Word && clauseWords.count(t.lower)) {
            reason = "clause word in the condition: " + t.text;
            return false;
        }
    }
    if (depth != 0) {
        reason = "unbalanced brackets in the condition";
        return false;
    }
    return true;
}

} // namespace

/** admin/report.php: the current view of a table as a PDF listing. */
void registerReportRoutes(httplib::Server& server, ServiceContext& ctx)
{
    server.Post(routePattern("/food_service/admin/report.php"), [&ctx](const httplib::Request& req,
                                                                         httplib::Response& res) {
        Hooks hooks;
        Form form;
        if (!openFormRequest(req, res, ctx, hooks, form))
            return;
        if (form.get("action") != "report") {
            refuse(res, 400, "BAD_ACTION", "unknown action");
            return;
        }
        const auto verdict = ctx.tokens.verify(form.get("token"));
        if (verdict != TokenStore::Verdict::Ok) {
            ctx.log->info("refused action=report reason={}", TokenStore::describe(verdict));
            refuse(res, 403, "TOKEN", TokenStore::describe(verdict));
            return;
        }
        std::string table = form.get("table");
        std::transform(table.begin(), table.end(), table.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const std::string condition = form.get("where");
        Db& db = ctx.db();
        if (table.empty() || !isPlainAscii(table) || !ctx.schema.hasTable(db, table)) {
            refuse(res, 403, "DENIED", "unknown table");
            return;
        }
        std::string reason;
        if (!condition.empty() && !selfContainedCondition(condition, reason)) {
            ctx.log->warn("refused action=report reason={}", reason);
            refuse(res, 403, "DENIED", "condition not allowed");
            return;
        }
        Listing listing = listingFor(table, condition);
        std::vector<ListingColumn> columns;
        if (listing.columns.empty()) {
            for (const auto& c : ctx.schema.columns(db, table))
                columns.push_back({c, c, 100});
        } else {
            for (const auto& c : listing.columns) {
                const std::string real = ctx.schema.column(db, table, c.field);
                if (!real.empty() && c.width > 0)
                    columns.push_back({real, c.caption, c.width});
            }
        }
        std::string sql = "SELECT ";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", `" : "`") + columns[i].field + "`";
        sql += " FROM `" + table + "`";
        if (!condition.empty())
            sql += " WHERE " + condition;
        const GuardResult g = ctx.guard().check(sql, {StatementKind::Select});
        if (!g.ok) {
            ctx.log->warn("refused action=report reason={}", g.reason);
            refuse(res, 403, "DENIED", "condition not allowed");
            return;
        }
        const DbResult r = db.query(g.statement, size_t(ctx.config.maxRows));
        if (!r.ok) {
            ctx.log->warn("sql error action=report sqlstate={} errno={} message={}", r.sqlstate, r.errnum, r.error);
            replyText(res, 200, "ERR_" + r.sqlstate);
            return;
        }
        ListingData data;
        data.title = QString::fromStdString(listing.title);
        for (const auto& c : columns) {
            data.captions << QString::fromStdString(c.caption);
            data.widths << c.width;
        }
        for (const auto& row : r.rows) {
            QStringList cells;
            for (const auto& v : row)
                cells << (v ? QString::fromUtf8(v->data(), qsizetype(v->size())) : QString());
            data.rows << cells;
        }
        data.truncated = r.truncated;
        const QByteArray pdf = renderListingPdf(data, QString::fromStdString(ctx.config.fontFamily));
        res.status = 200;
        res.set_content(pdf.constData(), size_t(pdf.size()), "application/pdf");
        applyReplyHooks(hooks, res);
    });
}

} // namespace svc
