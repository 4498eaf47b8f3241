// The food-row reader on any reply: no crash, bounded work, and the same rows or error whether
// the reply arrives whole or in pieces of any size.
#include "sync/food_stream.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The reader is built with these four columns, and every row it returns must carry exactly that
// many values, as the comparison of the two reads checks.
const QStringList kColumns = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME"), QStringLiteral("ENERGY"),
                              QStringLiteral("ver")};
const QStringList kText = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME")};

struct Outcome
{
    std::vector<FoodRow> rows;
    QString error;
};

// Drains rows after each piece and again after finish(), so the collected list must match
// rowsRead(); a mismatch means a row was lost or delivered twice.
Outcome read(const char* data, qsizetype size, qsizetype piece)
{
    TaggedRowReader reader(QStringLiteral("food_nutr_code"), kColumns, kText);
    Outcome out;
    for (qsizetype i = 0; i < size; i += piece) {
        reader.feed(data + i, qMin(piece, size - i));
        for (FoodRow& r : reader.takeRows())
            out.rows.push_back(std::move(r));
    }
    reader.finish();
    for (FoodRow& r : reader.takeRows())
        out.rows.push_back(std::move(r));
    out.error = reader.error();
    if (qsizetype(out.rows.size()) != reader.rowsRead())
        std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks a piece size from 1 to 64, for example 130 % 64 = 2 gives pieces of 3
    // bytes; the remaining bytes are the reply.
    const qsizetype piece = 1 + data[0] % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const qsizetype n = qsizetype(size - 1);
    // A single piece of the full length gives the reference result; the step is kept at least 1,
    // and with n = 0 the loop is skipped so only finish() runs.
    const Outcome whole = read(text, n, n > 0 ? n : 1);
    const Outcome pieces = read(text, n, piece);
    if (whole.error != pieces.error || whole.rows.size() != pieces.rows.size())
        std::abort();
    for (size_t i = 0; i < whole.rows.size(); ++i) {
        const FoodRow& a = whole.rows[i];
        const FoodRow& b = pieces.rows[i];
        if (a.error != b.error || a.values.size() != kColumns.size() || a.values != b.values)
            std::abort();
    }
    return 0;
}
