#include "accounts/core/recharge.h"

#include "platform/money.h"
#include "platform/app_error.h"
#include "remote/table/definitions.h"

#include <QStringList>
#include <optional>

namespace accounts {

namespace {

/// Attempts of the guarded update before the recharge gives up under concurrent changes.
constexpr int max_attempts = 3;

enum class Read { Ok, NoRow, Failed };

/// The account's balance as the service holds it now.
Read read_balance(per_http& table, const QString& id, QString& points, QString& error)
{
    // A list that still holds the mark afterwards received no reply at all.
    const QString mark = QStringLiteral("\x01");
    PlainList box;
    box.addItem(mark);
    const auto keep_message = table.show_message;
    // A failed read is reported by the recharge's own message, not by the engine's.
    table.show_message = [&error](const QString& text) { error = text; };
    try {
        table.fill_combo(&box, table.settings, QStringLiteral("points"),
                         QStringLiteral(" select points from ") + table.tblname +
                             QStringLiteral(" where 1=1 and id=") + id);
    } catch (const std::exception& e) {
        error = error_text(e);
    }
    table.show_message = keep_message;
    table.combo = nullptr; // the list lives only here
    if (!error.isEmpty() || box.items().value(0) == mark)
        return Read::Failed;
    if (box.items().isEmpty())
        return Read::NoRow;
    points = box.items().first().trimmed();
    return Read::Ok;
}

QString guarded_update(const per_http& table, const QString& id, qint64 old_value, qint64 new_value)
{
    return QStringLiteral(" update ") + table.tblname + QStringLiteral(" set points=") + money::format(new_value) +
           QStringLiteral(" where 1=1 and id=") + id + QStringLiteral(" and points=") + money::format(old_value);
}

} // namespace

RechargeResult recharge(per_http& table, const RechargeInput& in, const LogWriter& log)
{
    auto write_log = [&log](const QString& title, const QString& text) {
        if (log)
            log(title, text);
    };
    RechargeResult r;
    if (in.id.isEmpty() || !tbl_query::is_plain_number(in.id)) {
        r.outcome = RechargeOutcome::NoId;
        return r;
    }
    const std::optional<qint64> amount = money::parse_amount(in.amount);
    std::optional<qint64> old_value = money::parse(in.balance);
    if (!old_value) {
        r.outcome = RechargeOutcome::BadBalance;
        return r;
    }
    if (!amount) {
        r.outcome = RechargeOutcome::BadAmount;
        return r;
    }

    bool applied = false;
    std::optional<qint64> new_value;
    for (int attempt = 0; attempt < max_attempts && !applied; ++attempt) {
        new_value = money::add(*old_value, *amount);
        if (!new_value) {
            r.outcome = RechargeOutcome::BadAmount;
            return r;
        }
        bool sent_ok = false;
        bool failed = false; // no reply, or an error status: whether it applied is not known
        ++r.updates_sent;
        const int requests_before = table.request_count;
        try {
            sent_ok = table.update_sql(guarded_update(table, in.id, *old_value, *new_value));
        } catch (const std::exception& e) {
            r.detail = error_text(e);
            if (table.request_count == requests_before) {
                // Failed before the request left (no token): nothing reached the service.
                r.outcome = RechargeOutcome::Refused;
                return r;
            }
            failed = true;
        }
        if (!failed && !sent_ok) {
            r.outcome = RechargeOutcome::Refused; // an "ERR_" reply: the statement did not run
            return r;
        }
        if (!failed && table.last_id >= 1) {
            applied = true;
            break;
        }

        // No row changed (another recharge came first, the account is gone, or the amount is
        // zero), or the request failed: ask the service what it holds now.
        QString points, error;
        const Read read = read_balance(table, in.id, points, error);
        if (read == Read::NoRow) {
            r.outcome = RechargeOutcome::Missing;
            return r;
        }
        if (read == Read::Failed) {
            if (!error.isEmpty())
                r.detail += (r.detail.isEmpty() ? QString() : QStringLiteral("; ")) + error;
            r.outcome = failed ? RechargeOutcome::Unknown : RechargeOutcome::Refused;
            if (failed)
                write_log(QStringLiteral("充值结果未知"),
                          QStringLiteral("编号 %1 名称 %2 余额 %3 充值 %4: %5")
                              .arg(in.id, in.name, money::format(*old_value), in.amount, r.detail));
            return r;
        }
        const std::optional<qint64> current = money::parse(points);
        if (!current) {
            r.outcome = RechargeOutcome::BadBalance;
            return r;
        }
        if (failed) {
            if (*amount != 0 && *current == *new_value) {
                applied = true; // the update ran although its reply was lost or an error
                break;
            }
            r.outcome = *current == *old_value ? RechargeOutcome::Refused : RechargeOutcome::Unknown;
            if (r.outcome == RechargeOutcome::Unknown)
                write_log(QStringLiteral("充值结果未知"),
                          QStringLiteral("编号 %1 名称 %2 余额 %3 现为 %4 充值 %5: %6")
                              .arg(in.id, in.name, money::format(*old_value), money::format(*current), in.amount,
                                   r.detail));
            return r;
        }
        if (*amount == 0 && *current == *old_value) {
            applied = true; // a recharge of 0 changes no row: the balance is already right
            break;
        }
        old_value = current;
    }
    if (!applied) {
        r.outcome = RechargeOutcome::Busy;
        return r;
    }

    r.old_balance = money::format(*old_value);
    r.new_balance = money::format(*new_value);
    write_log(QStringLiteral("充值"), QStringLiteral("编号 %1 名称 %2 余额 %3 -> %4 充值 %5 操作员 %6")
                                          .arg(in.id, in.name, r.old_balance, r.new_balance, in.amount,
                                               table.settings.operator_name));

    const QString line = table.build_log_sql(in.id, in.name, QStringLiteral("充值"), in.amount,
                                             QDateTime::currentDateTime(), r.old_balance);
    bool logged = false;
    try {
        logged = table.update_sql(line);
    } catch (const std::exception& e) {
        r.detail = error_text(e);
    }
    if (!logged) {
        r.outcome = RechargeOutcome::LogFailed;
        write_log(QStringLiteral("充值记录写入失败"),
                  QStringLiteral("编号 %1 名称 %2 余额 %3 -> %4 充值 %5%6")
                      .arg(in.id, in.name, r.old_balance, r.new_balance, in.amount,
                           r.detail.isEmpty() ? QString() : QStringLiteral(": ") + r.detail));
        return r;
    }
    r.outcome = RechargeOutcome::Done;
    return r;
}

QStringList recharge_messages(const RechargeResult& r, const RechargeInput& in)
{
    switch (r.outcome) {
    case RechargeOutcome::Done:
        return {QStringLiteral("充值成功!")};
    case RechargeOutcome::LogFailed:
        return {QStringLiteral("充值成功!"),
                QStringLiteral("充值记录写入失败!\n单位编号: %1  余额: %2 -> %3  充值: %4\n请补记该笔充值记录。")
                    .arg(in.id, r.old_balance, r.new_balance, in.amount)};
    case RechargeOutcome::BadBalance:
        return {QStringLiteral("现有余额不是有效数值,不能充值!")};
    case RechargeOutcome::BadAmount:
        return {QStringLiteral("充值数值错误")};
    case RechargeOutcome::NoId:
        return {QStringLiteral("没有个体信息!!!!")};
    case RechargeOutcome::Refused:
        return {QStringLiteral("充值失败!")};
    case RechargeOutcome::Missing:
        return {QStringLiteral("充值失败!该用户已不存在。")};
    case RechargeOutcome::Busy:
        return {QStringLiteral("充值失败!余额正被其他操作修改,请稍后重试。")};
    case RechargeOutcome::Unknown:
        return {QStringLiteral("充值结果未知!请刷新列表核对余额后再操作。")};
    }
    return {};
}

} // namespace accounts
