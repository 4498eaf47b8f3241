#pragma once

#include "remote/table/tbl_query.h"

#include <QDateTime>

/*
 * The table definitions: one class per service table, whose only own behaviour is
 * define_columns (column names, captions, widths, quoting and keys). Some ignore the table
 * name they are given and always use their own.
 */

/** Kindergarten accounts; always the table "school". */
class tbl_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** Administrative-unit accounts; always "school_manager". */
class edu_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** Personal accounts, and the statement of an entry in their account log. */
class per_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
    /// Insert of one row into tblname + "_log", signed with person, or with the operator of the
    /// attached settings when person is empty. A non-empty old_value is written into the log's
    /// "oldval" column as well. Empty when the unit id is not a plain number.
    QString build_log_sql(const QString& unit_id, const QString& unit_name, const QString& action, const QString& value,
                          const QDateTime& when = QDateTime::currentDateTime(), const QString& old_value = QString(),
                          const QString& person = QString()) const;
    /// The date and time of a log line in the form the log's rows share ("2024/03/07 17:33:00"),
    /// so that the text column sorts by time.
    static QString log_date(const QDateTime& when);
};

/** Goods of the online shop; always "goods". */
class good_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** City codes. */
class city_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** District codes. */
class area_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** Help articles. */
class help_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** System notices. */
class notice_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** Nutrition knowledge articles. */
class food_msg_help : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** Recharge log. */
class charge_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** Health-doctor change applications. */
class doctor_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** Shared price table (two key columns); sorted by foodid. */
class prc_http : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};

/** DRIs standards; sorted by the hidden key sid. */
class prc_dris : public tbl_query
{
public:
    void define_columns(const QString& table_name) override;
};
