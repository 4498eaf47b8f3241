/*
 * Picks a simplified-Chinese family and installs it application-wide. best_family() tries a fixed
 * preference list, then the first non-private family listed for simplified Chinese. install() sets
 * that family as the application font and substitutes it for common Windows Chinese font names.
 */
#include "app/ui/chinese_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace chinese_font {

QString best_family()
{
    // Preferred faces first: they carry the mainland glyph forms of shared CJK code points.
    static const char* const preferred[] = {
        "Noto Sans CJK SC",    "Source Han Sans SC", "Noto Sans SC",      "Source Han Sans CN",
        "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",  "Noto Serif CJK SC", "AR PL UMing CN",
    };
    const QStringList families = QFontDatabase::families();
    for (const char* name : preferred) {
        const QString family = QString::fromUtf8(name);
        // Matching ignores case, but the preferred spelling is what gets returned.
        if (families.contains(family, Qt::CaseInsensitive))
            return family;
    }
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
        if (!QFontDatabase::isPrivateFamily(family))
            return family;
    }
    return {};
}

QString install()
{
    const QString family = best_family();
    // With no family found, the application font is left as it was, and the empty result tells the
    // caller.
    if (family.isEmpty())
        return family;
    QFont font = QApplication::font();
    font.setFamilies({family});
    QApplication::setFont(font);
    static const char* const aliases[] = {"宋体",     "新宋体",          "SimSun", "NSimSun",
                                          "微软雅黑", "Microsoft YaHei", "黑体",   "SimHei"};
    for (const char* alias : aliases)
        QFont::insertSubstitution(QString::fromUtf8(alias), family);
    return family;
}

} // namespace chinese_font
