#include "platform/sql_error.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

TEST(ExecSql, BindsNamedValuesAndThrowsOnFailure)
{
    QSqlDatabase db = testenv::localDb(QStringLiteral("exec_sql"));
    ASSERT_TRUE(db.isOpen());
    QSqlQuery q(db);
    exec_sql(q, "CREATE TEMPORARY TABLE h1_exec (id INT PRIMARY KEY, name VARCHAR(50), alias VARCHAR(50))");

    // Names with or without the colon; one name used twice; a value that looks like SQL stays a value.
    exec_sql(q, "INSERT INTO h1_exec VALUES (:id, :name, :name)",
             {{":id", 1}, {"name", QStringLiteral("x'); DROP TABLE h1_exec; --")}});
    exec_sql(q, "SELECT name, alias FROM h1_exec WHERE id = :id", {{"id", 1}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("x'); DROP TABLE h1_exec; --"));
    EXPECT_EQ(q.value(1).toString(), q.value(0).toString());

    struct Case
    {
        const char* sql;
        const char* textPart;
    };
    const Case cases[] = {
        {"SELECT * FROM h1_no_such_table", "h1_no_such_table"},
        {"SELEC 1", "syntax"},
        {"INSERT INTO h1_exec VALUES (1, 'dup', 'dup')", "Duplicate"},
    };
    for (const Case& c : cases) {
        try {
            exec_sql(q, QString::fromLatin1(c.sql));
            ADD_FAILURE() << c.sql << " did not throw";
        } catch (const SqlError& e) {
            EXPECT_TRUE(e.text().contains(QString::fromLatin1(c.textPart))) << e.text().toStdString();
            EXPECT_EQ(std::string(e.what()), e.text().toStdString());
        }
    }
}
