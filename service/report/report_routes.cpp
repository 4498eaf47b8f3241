/*
 * Registers the report endpoint, which turns a signed request naming a table and a where condition
 * into a PDF listing of that table's rows. The table name is lower-cased and looked up in the
 * schema. The condition is parsed by SqlGuard, and the SQL is generated from the parsed tree.
 * Columns come from the saved listing, or else from every column of the table. The select runs in
 * a read-only transaction, limited by the row maximum and the request budget. Rendering then gets
 * its own time budget, and each failure ends the request with its own reply.
 */
#include "core/catalogue.h"
#include "core/context.h"
#include "report/pdf_listing.h"

#include <algorithm>

namespace svc {

/** admin/report.php: the current view of a table as a PDF listing. */
void registerReportRoutes(Routes& server, ServiceContext& ctx)
{
    server.Post(routePattern("/food_service/admin/report.php"), [&ctx](const httplib::Request& req,
                                                                       httplib::Response& res) {
        Hooks hooks;
        Form form;
        // The handler stops here when the signed request is not opened.
        if (!openSignedRequest(req, res, ctx, hooks, form, {"report"}))
            return;
        const Budget budget = ctx.budget();
        std::string table = form.get("table");
        // Lower-casing is byte-wise ASCII. Non-ASCII names are rejected below before any schema
        // lookup.
        std::transform(table.begin(), table.end(), table.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        Db& db = ctx.db();
        // An empty or non-ASCII name never reaches the schema and gets the same 403 as an unknown
        // table.
        const auto info = table.empty() || !isPlainAscii(table) ? std::nullopt : ctx.schema.table(db, table);
        if (!info) {
            refuse(res, 403, "DENIED", "table");
            return;
        }
        // The condition goes through the same grammar as the table endpoint's where; what runs
        // is generated from its tree.
        const SchemaMap none;
        const CondResult cond = SqlGuard(none, ctx.guardLimits()).parseCondition(form.get("where"), *info);
        if (!cond.ok) {
            ctx.log->warn("refused action=report class={} reason={}", refusalClass(cond.refusal), cond.reason);
            // Refusals that map to a database state are answered like a database error, with
            // status 200 and "ERR_" plus the state. All other refusals get 403.
            if (const char* state = databaseAnswer(cond.refusal))
                replyText(res, 200, std::string("ERR_") + state);
            else
                refuse(res, 403, "DENIED", refusalClass(cond.refusal));
            return;
        }
        Listing listing = listingFor(table, form.get("where"));
        std::vector<ListingColumn> columns;
        // Without saved columns, every column is listed, with its name as caption and width 100.
        if (listing.columns.empty()) {
            for (const auto& c : info->columns)
                columns.push_back({c, c, 100});
        } else {
            for (const auto& c : listing.columns) {
                const int i = info->find(c.field);
                // Saved columns the table lacks, or with a width of zero or less, are dropped. The
                // field name is taken from the schema.
                if (i >= 0 && c.width > 0)
                    columns.push_back({info->columns[size_t(i)], c.caption, c.width});
            }
        }
        std::string sql = "SELECT ";
        for (size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + quoteName(columns[i].field);
        sql += " FROM " + quoteName(info->name);
        // The WHERE clause is added only when the parsed condition has a tree.
        if (cond.cond)
            sql += " WHERE " + generateCondition(*cond.cond);
        DbResult r;
        {
            // a read-only transaction, like every select of the table endpoint
            r = db.query("START TRANSACTION READ ONLY");
            if (r.ok) {
                // The select is capped by maxRows and by the seconds left in the request budget.
                // COMMIT runs whether or not the select succeeded, and its result is not checked.
                r = db.query(sql, size_t(ctx.config.maxRows), budget.remainingSeconds());
                db.query("COMMIT");
            }
        }
        // r holds either the failure of START TRANSACTION or the failure of the select.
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
        // Cells are cut to what a line shows before they are laid out; painting has a budget of its own.
        const int maxChars = ctx.config.maxCellChars;
        for (const auto& row : r.rows) {
            QStringList cells;
            for (const auto& v : row)
                cells << (v ? listingCell(QString::fromUtf8(
                                              v->data(), qsizetype(std::min<size_t>(v->size(), size_t(maxChars) * 8))),
                                          maxChars)
                            : QString());
            data.rows << cells;
        }
        data.truncated = r.truncated;
        // The render deadline starts after the query, so database time does not count against it.
        data.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx.config.renderBudgetMs);
        QByteArray pdf;
        if (!renderListingPdf(data, QString::fromStdString(ctx.config.fontFamily), pdf)) {
            ctx.log->warn("report of {} rows not rendered within {} ms", data.rows.size(), ctx.config.renderBudgetMs);
            refuse(res, 503, "BUSY", "report took too long; narrow the selection");
            return;
        }
        res.status = 200;
        res.set_content(pdf.constData(), size_t(pdf.size()), "application/pdf");
        // The reply hooks run after the content is set.
        applyReplyHooks(hooks, res);
    });
}

} // namespace svc
