/*
 * Implements the DRIs row rules over fixed-size arrays of texts indexed by Column. validate and
 * check_new_row run the dialog's checks on the texts as typed. stored_row turns number fields into
 * their plain form. add_row and update_row send that form through the tbl_query edit buffer;
 * add_row first builds sid with make_sid, so a refused identifier sends nothing.
 */
#include "menu/dris_rules.h"

#include "platform/decimal_text.h"
#include "remote/table/tbl_query.h"

#include <QRegularExpression>
#include <cmath>

namespace dris {

const std::array<int, 24>& numeric_columns()
{
    // a1, a3..a17, b1..b8: AGE, ENGK..VE, st_pr_low..st_year.
    static const std::array<int, 24> columns{1,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                             14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26};
    return columns;
}

bool has_key_filter(int column)
{
    // Matches numeric_columns except Age (1), whose field is left unfiltered.
    return (column >= 3 && column <= 17) || (column >= 19 && column <= 26);
}

QString too_long(int limit)
{
    return QStringLiteral("内容过长，最多%1个字").arg(limit);
}

int column_width(int column)
{
    switch (column) {
    case Called:
        return 50;
    case Age:
    case Year:
        return 10;
    case Sex:
        return 4;
    default:
        return 20;
    }
}

namespace {
/// A number as the dialog takes it: what reads as a decimal, or a plain signed number.
bool readsAsNumber(const QString& text)
{
    return is_decimal_text(text) || tbl_query::is_plain_number(text);
}
} // namespace

Problem validate(const Row& row)
{
    if (row[Called].trimmed().isEmpty())
        return {Called, kNameRequired};
    if (row[Called].size() > column_width(Called))
        return {Called, too_long(column_width(Called))};
    // Columns are tried in numeric_columns order and the first failure is returned. Width is
    // measured on the plain form, so ".5" counts as the three characters of "0.5".
    for (int c : numeric_columns()) {
        const QString text = row[size_t(c)].trimmed();
        if (!readsAsNumber(text))
            return {c, kNumberRequired};
        const QString stored = plain_decimal_text(text);
        if (stored.size() > column_width(c))
            return {c, too_long(column_width(c))};
        // Applies to FA_R only: e.g. 999999.99 passes, while 1000000 and -1000000 fail.
        if (c == FaR && std::fabs(stored.toDouble()) >= kFaRLimit)
            return {c, kOutOfRange};
    }
    return {};
}

Row stored_row(const Row& row)
{
    Row out = row;
    for (int c : numeric_columns())
        out[size_t(c)] = plain_decimal_text(row[size_t(c)]);
    // Sid is trimmed though it is not numeric; Called and Sex keep their text as typed.
    out[Sid] = row[Sid].trimmed();
    return out;
}

bool accepts_key(const QString& current, QChar key)
{
    // Control characters and DEL pass, so backspace and the editing keys still work; a minus sign
    // or a letter is refused.
    if (key.unicode() < 0x20 || key.unicode() == 0x7f)
        return true;
    if (key >= QLatin1Char('0') && key <= QLatin1Char('9'))
        return true;
    if (key == QLatin1Char('.'))
        return !current.contains(QLatin1Char('.'));
    return false;
}

SidResult make_sid(const QString& year, const QString& age, const QString& sex)
{
    static const QRegularExpression year_re(QStringLiteral("\\A[0-9]{4}\\z"));
    // A whole number, also when written with a zero fraction ("4.0").
    static const QRegularExpression age_re(QStringLiteral("\\A\\+?([0-9]+)(\\.0+)?\\z"));

    const QString y = year.trimmed();
    if (!year_re.match(y).hasMatch())
        return {QString(), kYearNotWhole};
    const QRegularExpressionMatch m = age_re.match(age.trimmed());
    bool ok = false;
    // Age "4.0" captures 4. "4.5" does not match and gives -1, and a digit run too long for int
    // makes toInt fail; both end in kAgeNotWhole.
    const int years = m.hasMatch() ? m.captured(1).toInt(&ok) : -1;
    if (!ok || years < 0 || years > 99)
        return {QString(), kAgeNotWhole};
    // E.g. year 2013, age 4, female gives 41, padded to "041", so sid "2013041"; age 12 male gives
    // "2013120".
    const int number = years * 10 + (sex == kFemale ? 1 : 0);
    return {y + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')), QString()};
}

Problem check_new_row(const Row& row)
{
    const Row r = stored_row(row);
    const SidResult sid = make_sid(r[Year], r[Age], r[Sex]);
    if (sid.ok())
        return {};
    // Only make_sid's two errors can reach here, so anything but the year error points at Age.
    return {sid.error == kYearNotWhole ? int(Year) : int(Age), sid.error};
}

AddResult add_row(tbl_query& table, const Row& row)
{
    AddResult r;
    const Row stored = stored_row(row);
    const SidResult sid = make_sid(stored[Year], stored[Age], stored[Sex]);
    if (!sid.ok()) {
        r.message = sid.error;
        return r;
    }
    for (int c = 0; c < ColumnCount; ++c)
        if (c != Sid)
            table.set_value(c, stored[size_t(c)]);
    table.set_value(Sid, sid.sid);

    QString msg;
    // Comparing request_count before and after tells whether add_row sent a statement, even when
    // it reports failure.
    const int before = table.request_count;
    r.added = table.add_row(msg);
    r.sent = table.request_count != before;
    if (!r.added)
        r.message = msg + kDuplicateSuffix;
    return r;
}

bool update_row(tbl_query& table, const Row& row, QString* why)
{
    const Row stored = stored_row(row);
    for (int c = 0; c < ColumnCount; ++c)
        table.set_value(c, stored[size_t(c)]);
    return table.update_row(why);
}

} // namespace dris
