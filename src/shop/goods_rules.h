#pragma once

#include <QString>
#include <functional>

class tbl_query;

/** The values of a goods article as the article dialog edits them. */
struct GoodsValues
{
    QString goods_type;
    QString goods_name;
    QString goods_price;
    QString goods_desc;
    QString days;
    QString fn; ///< the package path as picked
};

/** What the article dialog gives back when confirmed. */
struct GoodsDialogResult
{
    GoodsValues values;
    QString fn_doubled;   ///< the path with every backslash doubled, as the service keeps it
    QString package_text; ///< the package's food.json text; empty when no package was read
};

namespace goods_text {
inline const QString kDuration = QStringLiteral("时长类");
inline const QString kRecipe = QStringLiteral("食谱类");
} // namespace goods_text

/// The first failing check of "确定": "名称必须输入"; for "时长类" days that read as a number
/// greater than 0, otherwise "时长类 时间必须大于等于 1 天"; for "食谱类" an existing package
/// file, otherwise "食谱文件必须存在". Empty when the article may be confirmed.
QString validate_goods(const GoodsValues& v, const std::function<bool(const QString&)>& file_exists);

/// Every backslash doubled: C:\pk\menu.cu gives C:\\pk\\menu.cu.
QString double_backslashes(const QString& path);
/// The path as picked from the form the service keeps: each doubled backslash made single
/// again (C:\\pk\\menu.cu gives C:\pk\menu.cu; a single one stays as it is).
QString single_backslashes(const QString& stored);

/// Why the article's recipe package cannot be used ("食谱文件无法读取: 密码错误"), or empty
/// when the package was read into r.package_text. Only a recipe article (any category but
/// "时长类") with a path reads its package.
QString read_goods_package(GoodsDialogResult& r, const QString& password);

/** The outcome of saving an article on the service. */
struct GoodsSave
{
    bool ok = false;
    QString error; ///< "错误:" + the reason, when a new article was refused
    qint64 id = 0; ///< the article's id
    bool xml_sent = false;
    QString xml_error; ///< the recipe was to be written and was not: why (shown to the user)
};

/**
 * A new article: sets goods_type, goods_name, goods_price, goods_desc, days (only for
 * "时长类") and fn, inserts the row, then, when a package was read, sends its text into the
 * article's xml column. A recipe is never replaced by an empty text. A failed insert is
 * thrown when the network fails; a failed xml write is told in xml_error.
 */
GoodsSave add_goods(tbl_query& table, const GoodsDialogResult& r);

/// An edited article: all seven columns by index (days whatever the category), update by
/// id; when that succeeded and a package was read, the package text into xml.
GoodsSave update_goods(tbl_query& table, const QString& id, const GoodsDialogResult& r);

/// The message for an article saved without its recipe: empty when nothing went wrong.
QString goods_xml_failure_text(const GoodsSave& s);
