#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

/** One food row as the download binds it: the values in column order, or why it cannot be. */
struct FoodRow
{
    QVariantList values; ///< one value per column; a null QString value is written as NULL
    QString error;       ///< non-empty: a member is not text (the row must not be written)
};

/**
 * Reads the rows of one tag of a reply ("<food_nutr_code>[{...},...]</food_nutr_code>") while
 * the reply arrives: feed() takes the bytes in whatever pieces they come, takeRows() hands out
 * the rows completed so far. Each row object becomes the values of the given columns (member
 * of the same name, exact first, then in any case; numbers as up to 15 significant digits,
 * booleans as 1/0, null and missing members as NULL, empty members of non-text columns as NULL).
 *
 * A reply without the tag, a tag that does not hold a JSON array of objects, or one that never
 * closes is an error; the first error stops the reading. Text outside the tag is not looked at.
 */
class TaggedRowReader
{
public:
    /// textColumns: the columns whose empty members stay empty texts.
    TaggedRowReader(QString tag, QStringList columns, QStringList textColumns);

    void feed(const char* data, qsizetype size);
    /// The reply has ended: a missing or unclosed tag becomes an error.
    void finish();

    /// Moves out the rows read since the last call.
    std::vector<FoodRow> takeRows();
    qsizetype rowsRead() const { return m_rowsRead; }
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    /// The closing tag has been read.
    bool done() const { return m_state == State::Done; }

private:
    enum class State { SeekTag, BeforeArray, ArrayStart, ArrayNext, InObject, AfterArray, Done };

    void process();
    void fail(const QString& text);
    void rowFromObject(const char* begin, const char* end);

    QString m_tag;
    QByteArray m_open;  ///< "<tag>", lower case
    QByteArray m_close; ///< "</tag>", lower case
    QStringList m_columns;
    std::vector<bool> m_isText;

    State m_state = State::SeekTag;
    QByteArray m_buf;    ///< bytes not consumed yet
    qsizetype m_pos = 0; ///< scan position in m_buf
    qsizetype m_objStart = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escape = false;
    qsizetype m_rowsRead = 0;
    std::vector<FoodRow> m_rows;
    QString m_error;
};
