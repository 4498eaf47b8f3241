/*
 * Tests TaggedRowReader, which takes the JSON array inside a named tag from a reply fed in pieces
 * and turns each object into a row of the given columns. read feeds the reply in chunks of a
 * chosen size, calls finish, and renders the rows and the error as text. This lets the whole,
 * one-byte and seven-byte readings of each case be compared with one expectation. When a reply is
 * cut off or malformed, the rows completed before the fault can still be returned alongside the
 * error.
 */
#include "sync/food_stream.h"

#include "qt_print.h"
#include <gtest/gtest.h>

// The reader of the food rows while a reply arrives: every case is read whole and one byte at a
// time, and both must give the same rows or the same error.

namespace {

// Row values follow this column order, whatever order the members had in the object.
const QStringList kColumns = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME"), QStringLiteral("ENERGY"),
                              QStringLiteral("ver")};
// In the first case, an empty string stays empty for FOODNAME, which is listed here, but becomes
// NULL for ENERGY and ver, which are not.
const QStringList kText = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME")};

struct Outcome
{
    QList<QStringList> rows; ///< values as text, NULL as "<null>", a row error as "!" + text
    QString error;
};

Outcome read(const QByteArray& reply, qsizetype piece)
{
    TaggedRowReader reader(QStringLiteral("food_nutr_code"), kColumns, kText);
    // The reply is fed in steps of piece bytes; the last step is shorter when the size is not a
    // multiple of piece.
    for (qsizetype i = 0; i < reply.size(); i += piece)
        reader.feed(reply.constData() + i, qMin(piece, reply.size() - i));
    // Called after the last piece, so a reply that ends inside the tag or the array can still be
    // reported.
    reader.finish();
    Outcome out;
    out.error = reader.error();
    for (const FoodRow& row : reader.takeRows()) {
        QStringList values;
        // A row's error is placed first, before its values; for example, "!" plus the text, then
        // four values.
        if (!row.error.isEmpty())
            values << u'!' + row.error;
        for (const QVariant& v : row.values)
            values << (v.isNull() ? QStringLiteral("<null>") : v.toString());
        out.rows << values;
    }
    return out;
}

struct Case
{
    const char* name;
    QByteArray reply;
    QList<QStringList> rows;
    QString error; ///< empty: no error expected
};

TEST(TaggedRowReader, ReadsRowsWholeOrInPieces)
{
    // The shared error for tag contents that do not parse as a JSON array: bad escapes, bad
    // numbers, a trailing comma, text after the array, or nesting 400 levels deep.
    const QString notArray = QStringLiteral("数据格式错误: food_nutr_code 不是 JSON 数组");
    const Case cases[] = {
        {"two rows between other tags",
         "<code>0</code><msg>ok</msg><food_nutr_code>[{\"FOODID\":\"900001\",\"FOODNAME\":\"米饭\",\"ENERGY\":\"116\","
         "\"ver\":\"2024-01-01 00:00:00\"},\n {\"FOODID\":\"900002\",\"FOODNAME\":\"\",\"ENERGY\":\"\",\"ver\":\"\"}]"
         "</food_nutr_code><x>1</x>",
         {{"900001", "米饭", "116", "2024-01-01 00:00:00"}, {"900002", "", "<null>", "<null>"}},
         {}},
        {"members in any order and case, numbers, booleans, null, escapes",
         "<FOOD_NUTR_CODE> [{\"ver\":null,\"energy\":1.25e2,\"FOODNAME\":\"a\\\"b\\\\c\\u4e2d\\ud83d\\ude00\\n\","
         "\"FOODID\":true,\"extra\":{\"x\":[1,2]}}] </Food_Nutr_Code>",
         {{"1", "a\"b\\c中😀\n", "125", "<null>"}},
         {}},
        {"missing members are NULL, a later duplicate wins",
         "<food_nutr_code>[{\"FOODID\":\"1\",\"FOODID\":\"2\"}]</food_nutr_code>",
         {{"2", "<null>", "<null>", "<null>"}},
         {}},
        {"empty array", "<food_nutr_code>[ ]</food_nutr_code>", {}, {}},
        {"empty tag", "<food_nutr_code> \r\n</food_nutr_code>", {}, {}},
        {"a member that is not text marks its row",
         "<food_nutr_code>[{\"FOODID\":\"1\",\"ENERGY\":[1]}]</food_nutr_code>",
         {{"!数据格式错误: 成员 ENERGY 不是文本", "1", "<null>", "<null>", "<null>"}},
         {}},
        {"no tag", "<code>0</code>", {}, QStringLiteral("数据格式错误: 缺少 food_nutr_code")},
        {"tag never closes",
         "<food_nutr_code>[{\"FOODID\":\"1\"}]",
         {{"1", "<null>", "<null>", "<null>"}},
         QStringLiteral("数据格式错误: food_nutr_code 不完整")},
        {"array breaks off",
         "<food_nutr_code>[{\"FOODID\":\"1\"},{\"FOO",
         {{"1", "<null>", "<null>", "<null>"}},
         QStringLiteral("数据格式错误: food_nutr_code 不完整")},
        {"element not an object",
         "<food_nutr_code>[\"x\"]</food_nutr_code>",
         {},
         QStringLiteral("数据格式错误: food_nutr_code 的元素不是对象")},
        {"not an array", "<food_nutr_code>{\"FOODID\":\"1\"}</food_nutr_code>", {}, notArray},
        {"comma before the end",
         "<food_nutr_code>[{\"FOODID\":\"1\"},]</food_nutr_code>",
         {{"1", "<null>", "<null>", "<null>"}},
         notArray},
        {"bad escape", "<food_nutr_code>[{\"FOODID\":\"\\x\"}]</food_nutr_code>", {}, notArray},
        {"bad number", "<food_nutr_code>[{\"FOODID\":01}]</food_nutr_code>", {}, notArray},
        {"text after the array", "<food_nutr_code>[] x</food_nutr_code>", {}, notArray},
        {"brace inside a text",
         "<food_nutr_code>[{\"FOODID\":\"}{]\"}]</food_nutr_code>",
         {{"}{]", "<null>", "<null>", "<null>"}},
         {}},
        {"too deep",
         "<food_nutr_code>[{\"a\":" + QByteArray(400, '[') + QByteArray(400, ']') + "}]</food_nutr_code>",
         {},
         notArray},
    };
    for (const Case& c : cases) {
        // Each case is read in one piece of 1 MiB, one byte at a time, and in 7-byte pieces, so
        // tokens, escapes and tags are split across feeds.
        for (qsizetype piece : {qsizetype(1 << 20), qsizetype(1), qsizetype(7)}) {
            const Outcome o = read(c.reply, piece);
            EXPECT_EQ(o.error, c.error) << c.name << " (pieces of " << piece << ")";
            EXPECT_EQ(o.rows, c.rows) << c.name << " (pieces of " << piece << ")";
        }
    }
}

} // namespace
