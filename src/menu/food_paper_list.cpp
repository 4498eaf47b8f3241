/*
 * Lists the menus whose planned date lies in the range of the two date boxes, and offers new,
 * copy, design, delete and print for the current row. load fills the grid from food_cookbook_main
 * through appendRow, which also keeps m_planDates in step with the grid rows so that printing can
 * pass the current row's plan date. New and copied menus are appended as rows and opened at once
 * in the week designer. Deletion removes a row and its date together. current_sid reads the menu
 * number from the first column, and each action that needs a menu stops when it is 0.
 */
#include "menu/food_paper_list.h"

#include "menu/menu_creation.h"
#include "menu/menu_feature_pages.h"
#include "menu/menu_report.h"
#include "menu/new_food_paper_info.h"
#include "menu/plan_food_week_form.h"
#include "platform/guarded.h"
#include "platform/prompt.h"
#include "platform/report.h"
#include "platform/sql_error.h"
#include "ui_food_paper_list.h"

#include <QHeaderView>
#include <QLocale>
#include <QSqlQuery>

namespace {

// Pairs a result column name with its grid caption. The array order is the grid column order, and
// index 3 is the plan date that appendRow keeps aside.
struct ListColumn
{
    const char* column;
    const char* caption;
};
const ListColumn kColumns[] = {{"sid", "食谱编号"},         {"name", "食谱说明"}, {"DRIS", "DRIs基准"},
                               {"sdate", "计划使用日期"},   {"isok", "完成"},     {"maker", "制作修改人"},
                               {"lastdate", "最后修改日期"}};

const QString kNoMenus = QStringLiteral("没有食谱,请先建立!!1");

} // namespace

Tfood_paper_list::Tfood_paper_list(const MenuContext& ctx, QWidget* parent)
    : QDialog(parent), ui(new Ui::Tfood_paper_list), m_ctx(ctx)
{
    ui->setupUi(this);
    sdate1 = ui->sdate1;
    sdate2 = ui->sdate2;
    Button5 = ui->Button5;
    grid = ui->grid;
    btn_print_or_show = ui->btn_print_or_show;
    bt_copy_new = ui->bt_copy_new;
    bt_new = ui->bt_new;
    bt_update = ui->bt_update;
    bt_del = ui->bt_del;
    bt_close = ui->bt_close;

    grid->setColumnCount(int(std::size(kColumns)));
    QStringList captions;
    for (const ListColumn& c : kColumns)
        captions << QString::fromUtf8(c.caption);
    grid->setHorizontalHeaderLabels(captions);
    grid->verticalHeader()->setVisible(false);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(true);
    // Six widths for seven columns: the last column stretches to fill the rest.
    const int widths[] = {70, 180, 90, 100, 50, 90};
    for (int c = 0; c < int(std::size(widths)); ++c)
        grid->setColumnWidth(c, widths[c]);

    connect(Button5, &QPushButton::clicked, this, &Tfood_paper_list::load);
    connect(bt_new, &QPushButton::clicked, this, &Tfood_paper_list::bt_newClick);
    connect(bt_copy_new, &QPushButton::clicked, this, &Tfood_paper_list::bt_copy_newClick);
    connect(bt_update, &QPushButton::clicked, this, &Tfood_paper_list::bt_updateClick);
    connect(bt_del, &QPushButton::clicked, this, &Tfood_paper_list::bt_delClick);
    connect(btn_print_or_show, &QPushButton::clicked, this, &Tfood_paper_list::btn_print_or_showClick);
    connect(bt_close, &QPushButton::clicked, this, &QDialog::close);
    connect(grid, &QTableWidget::cellDoubleClicked, this, &Tfood_paper_list::bt_updateClick);
    // The extras get current_sid as a callback, so they read whichever row is current when they
    // run.
    attach_menu_list_extras(this, m_ctx, [this] { return current_sid(); });

    const QDate today = QDate::currentDate();
    // By default the range runs from 1 January of this year to 90 days after today.
    sdate1->setDate(QDate(today.year(), 1, 1));
    sdate2->setDate(today.addDays(90));
    load();
}

Tfood_paper_list::~Tfood_paper_list() = default;

int Tfood_paper_list::appendRow(const QSqlQuery& q)
{
    const int row = grid->rowCount();
    grid->insertRow(row);
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        QString text;
        const QVariant v = q.value(QString::fromLatin1(kColumns[c].column));
        // Dates and date-times are shown in fixed formats; other values as their variant text.
        if (v.typeId() == QMetaType::QDate)
            text = v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        else if (v.typeId() == QMetaType::QDateTime)
            text = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        else
            text = v.toString();
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        grid->setItem(row, c, item);
    }
    // Only grows the list, so index row is valid both after load clears it and when addMenuRow
    // appends a row.
    m_planDates.resize(std::max<qsizetype>(m_planDates.size(), row + 1));
    m_planDates[row] = q.value(QString::fromLatin1(kColumns[3].column)).toDate();
    return row;
}

void Tfood_paper_list::load()
{
    guarded(this, [&] {
        QSqlQuery q(m_ctx.db);
        q.setForwardOnly(true);
        // Both ends of the range are inclusive, and rows come ordered by menu number.
        exec_sql(q, QStringLiteral("select * from food_cookbook_main where sdate>=:A and sdate<=:b order by sid  "),
                 {{QStringLiteral(":A"), sdate1->date()}, {QStringLiteral(":b"), sdate2->date()}});
        grid->setRowCount(0);
        m_planDates.clear();
        while (q.next())
            appendRow(q);
        if (grid->rowCount() > 0)
            grid->setCurrentCell(0, 0);
    });
}

qint64 Tfood_paper_list::current_sid() const
{
    const int row = grid->currentRow();
    // No current row, or an empty first cell, gives 0.
    if (row < 0 || !grid->item(row, 0))
        return 0;
    // Text that is not a number also gives 0.
    return grid->item(row, 0)->text().toLongLong();
}

void Tfood_paper_list::addMenuRow(qint64 sid)
{
    guarded(this, [&] {
        QSqlQuery q(m_ctx.db);
        exec_sql(q, QStringLiteral("select * from food_cookbook_main where sid=:A"), {{QStringLiteral(":A"), sid}});
        // When the menu is not found, nothing is added.
        if (!q.next())
            return;
        // Appended at the end whatever its date or number, until the next load puts it in place.
        grid->setCurrentCell(appendRow(q), 0);
    });
}

void Tfood_paper_list::openDesigner(qint64 sid)
{
    show_week_designer(this, m_ctx, sid);
}

void Tfood_paper_list::bt_newClick()
{
    const CreatedMenu made = create_menu(this, m_ctx, 0);
    // A failed write has been reported and left nothing to design.
    if (made.confirmed && made.sid != 0) {
        addMenuRow(made.sid);
        openDesigner(made.sid);
    }
}

void Tfood_paper_list::bt_copy_newClick()
{
    const qint64 source = current_sid();
    // Copying needs a current menu to copy from.
    if (source == 0)
        return;
    const CreatedMenu made = create_menu(this, m_ctx, source);
    if (made.confirmed && made.sid != 0) {
        addMenuRow(made.sid);
        openDesigner(made.sid);
    }
}

void Tfood_paper_list::bt_updateClick()
{
    if (grid->rowCount() == 0) {
        prompt::message(this, kNoMenus);
        return;
    }
    if (const qint64 sid = current_sid())
        openDesigner(sid);
}

void Tfood_paper_list::bt_delClick()
{
    if (grid->rowCount() == 0) {
        prompt::message(this, kNoMenus);
        return;
    }
    const qint64 sid = current_sid();
    if (sid == 0)
        return;
    if (!prompt::confirm(this, QStringLiteral("真的确认删除吗  \r"), QStringLiteral("警告"), prompt::Icon::Warning,
                         true))
        return;
    guarded(this, [&] {
        delete_menu(m_ctx.db, sid);
        // Reached only when delete_menu did not throw, so a failed delete leaves the grid and the
        // date list untouched.
        const int row = grid->currentRow();
        grid->removeRow(row);
        m_planDates.remove(row);
    });
}

QString Tfood_paper_list::print_template() const
{
    // The report template is looked up in the report folder under the program directory.
    return m_ctx.program_dir + QStringLiteral("report\\") + kMenuReportTemplate;
}

QString Tfood_paper_list::print_parameters(qint64 sid) const
{
    const int row = grid->currentRow();
    // A row without a recorded date passes an invalid QDate.
    const QDate plan = row >= 0 && row < m_planDates.size() ? m_planDates[row] : QDate();
    return menu_print_parameters(sid, plan, QLocale::system().dateFormat(QLocale::ShortFormat));
}

void Tfood_paper_list::btn_print_or_showClick()
{
    const qint64 sid = current_sid();
    if (sid == 0)
        return;
    printreport(print_template(), print_parameters(sid), 1);
}

void show_menu_list(QWidget* parent, const MenuContext& ctx)
{
    Tfood_paper_list window(ctx, parent);
    window.exec();
}
