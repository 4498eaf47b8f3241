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
    QString package_text; ///< the package's food.json text; empty when there is none or it is unreadable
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

/** The outcome of saving an article on the service. */
struct GoodsSave
{
    bool ok = false;
    QString error;       ///< "错误:" + the reason, when a new article was refused
    qint64 id = 0;       ///< the article's id
    bool xml_sent = false;
};

/**
 * A new article: sets goods_type, goods_name, goods_price, goods_desc, days (only for
 * "时长类") and fn, inserts the row, then, when a package was named, sends its text into
 * the article's xml column. Network failures are thrown.
 */
GoodsSave add_goods(tbl_query& table, const GoodsDialogResult& r);

/// An edited article: all seven columns by index (days whatever the category), update by
/// id; when that succeeded and a package was named, the package text into xml.
GoodsSave update_goods(tbl_query& table, const QString& id, const GoodsDialogResult& r);
