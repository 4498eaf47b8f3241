#pragma once

#include <QChar>
#include <QString>
#include <array>

class tbl_query;

/**
 * The rules of the DRIs standards kept in the service table dris_v2: the 27 values of a row
 * in the column order of the prc_dris definition, the row identifier made from year, age and
 * sex, the checks of the edit dialog, the key filter of its number fields, and the add and
 * update steps on a remote table. No widgets: the window and dialog only show what these say.
 */
namespace dris {

/// Column positions of prc_dris.
enum Column : int {
    Called = 0,
    Age = 1,
    Sex = 2,
    FaR = 5,
    Sid = 18,
    Year = 26,
    ColumnCount = 27,
};

/// One row's values as texts, by column position (Sid included).
using Row = std::array<QString, ColumnCount>;

/// The two items of the sex list; anything but kFemale counts as male.
inline const QString kMale = QStringLiteral("男");
inline const QString kFemale = QStringLiteral("女");

/// Texts shown by the DRIs window and dialog.
inline const QString kNameRequired = QStringLiteral("名称必须输入");
inline const QString kNumberRequired = QStringLiteral("须输入一个数值");
inline const QString kDuplicateSuffix = QStringLiteral(" 请重新注意与已有不能重复！！！");
inline const QString kNoRow = QStringLiteral("没有信息!!!!");
inline const QString kOutOfRange = QStringLiteral("数值超出范围(须小于1000000)");
inline const QString kAgeNotWhole = QStringLiteral("年龄必须是0到99之间的整数，才能生成标准编号；未保存");
inline const QString kYearNotWhole = QStringLiteral("标准发布年份必须是四位数字，才能生成标准编号；未保存");

/// Texts of the service's columns hold this many characters at most (the service stores what
/// does not fit cut, so the dialog refuses it instead): the name 50, AGE and st_year 10, sex 4,
/// every other value 20. FA_R is a number there, kept below a million with two decimals.
int column_width(int column);
inline constexpr double kFaRLimit = 1000000;
/// What the dialog says when the service did not store a row.
inline const QString kNotSaved = QStringLiteral("未保存：");
/// The message for a text longer than its column holds.
QString too_long(int limit);

/// The columns whose dialog fields must hold a number, in the order they are checked.
const std::array<int, 24>& numeric_columns();
/// True for the columns whose dialog fields take digits and one decimal point only (a3-a17, b1-b8).
bool has_key_filter(int column);

/** The first failing check of the dialog: its column (-1 when none) and message. */
struct Problem
{
    int column = -1;
    QString message;
    bool ok() const { return column < 0; }
};

/// The dialog's checks in order: the trimmed name must not be empty nor longer than its column,
/// then every numeric column's trimmed text must read as a decimal number (".5" and "1." do)
/// and, in its plain form, fit its column.
Problem validate(const Row& row);

/// The row as it is sent: number fields trimmed and in their plain form (".5" -> "0.5",
/// "1." -> "1"); the name and the sex as typed.
Row stored_row(const Row& row);

/// Whether a typed character is kept in a number field that holds current: digits always,
/// a decimal point only when there is none yet; control characters (backspace) pass.
bool accepts_key(const QString& current, QChar key);

/** The identifier made for a new row, or why none can be made. */
struct SidResult
{
    QString sid;   ///< e.g. "2013041"
    QString error; ///< set when no identifier can be made
    bool ok() const { return error.isEmpty(); }
};

/// sid := trimmed year followed by age*10 (+1 for "女") written with at least three digits.
/// The age must be a whole number from 0 to 99 (a fractional age is refused, not truncated)
/// and the year four digits, so that every identifier has the same shape.
SidResult make_sid(const QString& year, const QString& age, const QString& sex);

/// The check of a new row: the identifier can be made (age and year). Names the field at fault.
Problem check_new_row(const Row& row);

/** What became of an addition. */
struct AddResult
{
    bool sent = false;  ///< a statement went to the service
    bool added = false; ///< the service stored the row
    QString message;    ///< what the window shows when not added (empty when added)
};

/// Puts every value but sid into the table's edit buffer (in their stored form), makes sid,
/// and inserts the row. A refused identifier sends nothing; a refused row gives add_row's
/// text followed by kDuplicateSuffix. Network failures are thrown as the engine throws them.
AddResult add_row(tbl_query& table, const Row& row);

/// Puts all 27 values (sid unchanged, the others in their stored form) into the edit buffer
/// and updates the row by sid. A refusal of the service gives false and, in why, its reason.
bool update_row(tbl_query& table, const Row& row, QString* why = nullptr);

} // namespace dris
