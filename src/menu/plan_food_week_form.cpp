#include "menu/plan_food_week_form.h"

#include "menu/form2x.h"
#include "menu/menu_evaluation.h"
#include "menu/menu_feature_pages.h"
#include "platform/prompt.h"
#include "platform/sql_error.h"
#include "ui_plan_food_week_form.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLineSeries>
#include <QLocale>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QUndoCommand>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

/** One dish change of a slot and day: undo puts the slot back as it was, redo as it became. */
class SlotChange : public QUndoCommand
{
public:
    SlotChange(Tplan_food_week_form* form, QSqlDatabase db, SlotSnapshot before, SlotSnapshot after,
               const QString& text)
        : QUndoCommand(text), m_form(form), m_db(std::move(db)), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void undo() override { apply(m_before); }
    void redo() override
    {
        // The change itself was written before the step was recorded.
        if (m_written) {
            m_written = false;
            return;
        }
        apply(m_after);
    }

private:
    void apply(const SlotSnapshot& s)
    {
        try {
            restore_slot(m_db, s);
        } catch (const SqlError& e) {
            prompt::message(m_form, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
        }
        m_form->show_day(s.weekday);
    }

    Tplan_food_week_form* m_form;
    QSqlDatabase m_db;
    SlotSnapshot m_before, m_after;
    bool m_written = true;
};

const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四", "星期五"};

QTableWidgetItem* readOnlyItem(const QString& text, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    return item;
}

QChartView* chartInto(QWidget* placeholder, const QString& name)
{
    auto* layout = new QVBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QChartView(placeholder);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(260);
    layout->addWidget(view);
    return view;
}

} // namespace

Tplan_food_week_form::Tplan_food_week_form(const MenuContext& ctx, qint64 sid, QWidget* parent)
    : QDialog(parent), ui(new Ui::Tplan_food_week_form), m_ctx(ctx), m_sid(sid)
{
    ui->setupUi(this);
    st_fooddate = ui->st_fooddate;
    st_foodname = ui->st_foodname;
    st_engstand = ui->st_engstand;
    pgc1 = ui->pgc1;
    tbc1 = ui->tbc1;
    everyday = ui->everyday;
    grid11 = ui->grid11;
    Label2 = ui->Label2;
    Label4 = ui->Label4;
    Label6 = ui->Label6;
    Memo1 = ui->Memo1;
    btn19 = ui->btn19;
    Button1 = ui->Button1;
    undoButton = ui->undoButton;
    redoButton = ui->redoButton;
    nutrientChart = chartInto(ui->nutrientChart, QStringLiteral("nutrientChartView"));
    mealChart = chartInto(ui->mealChart, QStringLiteral("mealChartView"));

    slots_ = {Slot{QStringLiteral("早餐"), QStringLiteral("m1"), ui->grid1, ui->btn1, ui->btn2, ui->btn3, true, {}},
              Slot{QStringLiteral("午餐"), QStringLiteral("n1"), ui->grid2, ui->btn4, ui->btn5, ui->btn6, true, {}},
              Slot{QStringLiteral("晚餐"), QStringLiteral("d1"), ui->grid3, ui->btn7, ui->btn8, ui->btn9, true, {}},
              Slot{QStringLiteral("早点"), QStringLiteral("m0"), ui->grid4, ui->btn10, ui->btn11, ui->btn12, true, {}},
              Slot{QStringLiteral("午点"), QStringLiteral("n0"), ui->grid5, ui->btn13, ui->btn14, ui->btn15, true, {}},
              Slot{QStringLiteral("晚点"), QStringLiteral("d0"), ui->grid6, ui->btn16, ui->btn17, ui->btn18, true, {}}};
    for (int i = 0; i < int(slots_.size()); ++i) {
        Slot& s = slots_[i];
        s.grid->setColumnCount(1);
        s.grid->setHorizontalHeaderLabels({s.text + QStringLiteral("食物")});
        s.grid->horizontalHeader()->setStretchLastSection(true);
        s.grid->verticalHeader()->setVisible(false);
        hideScrollBars(s.grid);
        connect(s.add, &QPushButton::clicked, this, [this, i] { addClick(i); });
        connect(s.modify, &QPushButton::clicked, this, [this, i] { modifyClick(i); });
        connect(s.remove, &QPushButton::clicked, this, [this, i] { removeClick(i); });
        connect(s.grid, &QTableWidget::cellDoubleClicked, this, [this, i] { modifyClick(i); });
    }
    for (const char* day : kWeekdays)
        tbc1->addTab(QString::fromUtf8(day));
    tbc1->setExpanding(false);
    tbc1->setMinimumHeight(tbc1->sizeHint().height());

    QStringList captions{QStringLiteral("比较")};
    for (const ColumnCaption& c : day_comparison_columns())
        captions << c.caption;
    everyday->setColumnCount(int(captions.size()));
    everyday->setHorizontalHeaderLabels(captions);
    everyday->verticalHeader()->setVisible(false);
    everyday->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    everyday->horizontalHeader()->setMinimumSectionSize(40);
    everyday->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    everyday->setFixedHeight(everyday->horizontalHeader()->sizeHint().height() + 2 * 26 + 4);
    hideScrollBars(everyday);

    captions.clear();
    for (const ColumnCaption& c : week_analysis_columns())
        captions << c.caption;
    grid11->setColumnCount(int(captions.size()));
    grid11->setHorizontalHeaderLabels(captions);
    grid11->verticalHeader()->setVisible(false);
    grid11->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Seven rows always fit; the 21 columns may not, so this grid keeps its sideways scroll bar.
    grid11->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid11->verticalHeader()->setDefaultSectionSize(24);
    grid11->setFixedHeight(grid11->horizontalHeader()->sizeHint().height() + 7 * 24 + 22);

    m_history.setUndoLimit(0);
    connect(&m_history, &QUndoStack::canUndoChanged, undoButton, &QPushButton::setEnabled);
    connect(&m_history, &QUndoStack::canRedoChanged, redoButton, &QPushButton::setEnabled);
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    connect(undoButton, &QPushButton::clicked, &m_history, &QUndoStack::undo);
    connect(redoButton, &QPushButton::clicked, &m_history, &QUndoStack::redo);
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, &m_history, &QUndoStack::undo);
    auto* redoKey = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), this);
    connect(redoKey, &QShortcut::activated, &m_history, &QUndoStack::redo);
    undoButton->setToolTip(QStringLiteral("撤销 (Ctrl+Z)"));
    redoButton->setToolTip(QStringLiteral("重做 (Ctrl+Shift+Z)"));

    connect(tbc1, &QTabBar::currentChanged, this, &Tplan_food_week_form::load_day);
    connect(pgc1, &QTabWidget::currentChanged, this, [this] {
        if (pgc1->currentWidget() == ui->ts2)
            load_week_analysis();
    });
    connect(btn19, &QPushButton::clicked, this, &Tplan_food_week_form::btn19Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);
    m_extras = new DesignerExtras(this, m_ctx, m_sid);

    FormShow();
}

Tplan_food_week_form::~Tplan_food_week_form() = default;

void Tplan_food_week_form::hideScrollBars(QTableWidget* grid)
{
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int Tplan_food_week_form::weekday() const
{
    return tbc1->currentIndex() + 1;
}

void Tplan_food_week_form::show_day(int day)
{
    if (pgc1->currentWidget() != ui->ts1)
        pgc1->setCurrentWidget(ui->ts1);
    if (tbc1->currentIndex() != day - 1)
        tbc1->setCurrentIndex(day - 1); // loads the day
    else
        load_day();
}

bool Tplan_food_week_form::served(const Slot& slot) const
{
    const Tschool_config& c = m_ctx.config;
    const QString& f = slot.flag;
    const quint8 flag = f == QLatin1String("m1")   ? c.m1
                        : f == QLatin1String("m0") ? c.m0
                        : f == QLatin1String("n1") ? c.n1
                        : f == QLatin1String("n0") ? c.n0
                        : f == QLatin1String("d1") ? c.d1
                                                   : c.d0;
    return flag != 0;
}

void Tplan_food_week_form::FormShow()
{
    try {
        QSqlQuery q(m_ctx.db);
        exec_sql(q, QStringLiteral("select * from food_cookbook_main where sid=:A"), {{QStringLiteral(":A"), m_sid}});
        if (!q.next())
            return;
        m_planDate = q.value(QStringLiteral("sdate")).toDate();
        m_dris = q.value(QStringLiteral("DRIS")).toString();
        const QString shortFormat = QLocale::system().dateFormat(QLocale::ShortFormat);
        st_fooddate->setText(QStringLiteral("%1  - %2").arg(m_planDate.toString(shortFormat),
                                                            m_planDate.addDays(4).toString(shortFormat)));
        st_foodname->setText(q.value(QStringLiteral("foodkind")).toString());
        st_engstand->setText(q.value(QStringLiteral("engstand")).toString());

        QMap<QString, int> flags;
        for (Slot& s : slots_) {
            const QVariant v = q.value(s.flag);
            // The breakfast flag counts as unserved only when it reads "0"; the others when
            // they are 0 or missing.
            s.shown = s.flag == QLatin1String("m1") ? v.toString() != QLatin1String("0") : v.toInt() != 0;
            flags[s.flag] = v.toInt();
        }
        QSqlQuery del(m_ctx.db);
        for (Slot& s : slots_) {
            s.grid->setVisible(s.shown);
            s.add->setVisible(s.shown);
            s.modify->setVisible(s.shown);
            s.remove->setVisible(s.shown);
            if (!s.shown)
                exec_sql(del, QStringLiteral("delete from food_cookbook_a where sid=:A and CAT=:B"),
                         {{QStringLiteral(":A"), m_sid}, {QStringLiteral(":B"), s.text}});
        }
        grid11->setColumnHidden(1, flags[QStringLiteral("m1")] + flags[QStringLiteral("m0")] == 0);
        grid11->setColumnHidden(2, flags[QStringLiteral("n1")] + flags[QStringLiteral("n0")] == 0);
        grid11->setColumnHidden(3, flags[QStringLiteral("d1")] + flags[QStringLiteral("d0")] == 0);
    } catch (const SqlError& e) {
        prompt::message(this, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
    }
    load_day();
}

void Tplan_food_week_form::load_day()
{
    try {
        QSqlQuery q(m_ctx.db);
        q.setForwardOnly(true);
        for (Slot& s : slots_) {
            if (!served(s))
                continue;
            exec_sql(q,
                     QStringLiteral("select * from food_cookbook_a  where cat='%1' and sid=:A and weekday=:B").arg(s.text),
                     {{QStringLiteral(":A"), m_sid}, {QStringLiteral(":B"), weekday()}});
            s.grid->setRowCount(0);
            s.dishIds.clear();
            while (q.next()) {
                const int row = s.grid->rowCount();
                s.grid->insertRow(row);
                s.grid->setItem(row, 0, readOnlyItem(q.value(QStringLiteral("CNAME")).toString(),
                                                     Qt::AlignLeft | Qt::AlignVCenter));
                s.dishIds << q.value(QStringLiteral("BH")).toLongLong();
            }
            if (s.grid->rowCount() > 0)
                s.grid->setCurrentCell(0, 0);
        }
    } catch (const SqlError& e) {
        prompt::message(this, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
    }
    refresh_day_comparison();
}

void Tplan_food_week_form::refresh_day_comparison()
{
    try {
        m_comparison = day_comparison(m_ctx.db, m_sid, weekday(), m_dris);
    } catch (const SqlError& e) {
        prompt::message(this, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
        return;
    }
    everyday->setRowCount(int(m_comparison.rows.size()));
    const QStringList columns = QStringList{QStringLiteral("a1")} + [] {
        QStringList names;
        for (const ColumnCaption& c : day_comparison_columns())
            names << c.column;
        return names;
    }();
    for (int r = 0; r < m_comparison.rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            everyday->setItem(r, c, readOnlyItem(m_comparison.text(r, columns[c]),
                                                 c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter));

    const DayFigures f = day_figures(m_comparison);
    if (f.complete) {
        Label2->setText(f.mealShares);
        Label6->setText(f.goodProtein);
        Label4->setText(f.animalProtein);
    }
    for (int i = 0; i < f.below.size(); ++i) {
        QTableWidgetItem* header = everyday->horizontalHeaderItem(i + 1);
        header->setForeground(f.below[i] ? QBrush(Qt::red) : palette().brush(QPalette::WindowText));
    }
    updateCharts();
    if (m_extras)
        m_extras->dayChanged(weekday());
}

void Tplan_food_week_form::load_week_analysis()
{
    try {
        m_analysis = week_analysis(m_ctx.db, m_sid, m_dris);
    } catch (const SqlError& e) {
        prompt::message(this, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
        return;
    }
    const QVector<ColumnCaption>& columns = week_analysis_columns();
    grid11->setRowCount(int(m_analysis.rows.size()));
    for (int r = 0; r < m_analysis.rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            grid11->setItem(r, c, readOnlyItem(m_analysis.text(r, columns[c].column),
                                               c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter));
    updateCharts();
}

void Tplan_food_week_form::btn19Click()
{
    const Tschool_config& c = m_ctx.config;
    const ServedMeals meals{c.m1 != 0 || c.m0 != 0, c.n1 != 0 || c.n0 != 0, c.d1 != 0 || c.d0 != 0};
    Memo1->setPlainText(evaluate_menu(m_analysis, meals).join(QLatin1Char('\n')));
}

void Tplan_food_week_form::recordChange(const SlotSnapshot& before, const SlotSnapshot& after, const QString& text)
{
    if (before == after)
        return;
    m_history.push(new SlotChange(this, m_ctx.db, before, after, text));
}

void Tplan_food_week_form::editDish(int index, int mode)
{
    Slot& s = slots_[index];
    CurrentDish current;
    if (mode == 1) {
        const int row = s.grid->currentRow();
        if (row < 0 || row >= s.dishIds.size())
            return;
        current = {s.dishIds[row], s.grid->item(row, 0)->text()};
    }
    try {
        const SlotSnapshot before = read_slot(m_ctx.db, m_sid, s.text, weekday());
        if (!edit_dish(this, m_ctx.db, mode, m_sid, s.text, weekday(), m_planDate, current))
            return;
        recordChange(before, read_slot(m_ctx.db, m_sid, s.text, weekday()),
                     (mode == 0 ? QStringLiteral("增加 ") : QStringLiteral("修改 ")) + s.text);
    } catch (const SqlError& e) {
        prompt::message(this, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
    }
    load_day();
}

void Tplan_food_week_form::addClick(int slot)
{
    editDish(slot, 0);
}

void Tplan_food_week_form::modifyClick(int slot)
{
    editDish(slot, 1);
}

void Tplan_food_week_form::removeClick(int index)
{
    Slot& s = slots_[index];
    const int row = s.grid->currentRow();
    if (row < 0 || row >= s.dishIds.size())
        return;
    const QString ask = QStringLiteral("确认删除当前的记录");
    if (!prompt::confirm(this, ask, ask, prompt::Icon::Information, true))
        return;
    QSqlDatabase db = m_ctx.db;
    try {
        const SlotSnapshot before = read_slot(db, m_sid, s.text, weekday());
        if (!db.transaction())
            throw SqlError(db.lastError().text());
        try {
            QSqlQuery q(db);
            exec_sql(q, QStringLiteral("delete from food_cookbook_a where sid=:Old_sid and BH=:Old_BH and CAT=:Old_CAT"),
                     {{QStringLiteral(":Old_sid"), m_sid},
                      {QStringLiteral(":Old_BH"), s.dishIds[row]},
                      {QStringLiteral(":Old_CAT"), s.text}});
            if (!db.commit())
                throw SqlError(db.lastError().text());
        } catch (...) {
            db.rollback();
            throw;
        }
        recordChange(before, read_slot(db, m_sid, s.text, weekday()), QStringLiteral("删除 ") + s.text);
    } catch (const SqlError& e) {
        prompt::message(this, QStringLiteral("错误:") + e.text(), {}, prompt::Icon::Critical);
    }
    load_day();
}

void Tplan_food_week_form::updateCharts()
{
    // Nutrients of the shown day and of the week's average, in per cent of their targets.
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("营养素达标率 (%)"));
    auto* day = new QBarSet(QStringLiteral("当天"));
    auto* week = new QBarSet(QStringLiteral("周平均"));
    static const QStringList names{QStringLiteral("能量"), QStringLiteral("蛋白质"), QStringLiteral("脂肪"),
                                   QStringLiteral("碳水"), QStringLiteral("VA"),   QStringLiteral("VB1"),
                                   QStringLiteral("VB2"),  QStringLiteral("VC"),   QStringLiteral("VE"),
                                   QStringLiteral("钙"),   QStringLiteral("铁"),   QStringLiteral("锌"),
                                   QStringLiteral("硒")};
    const int rows = int(m_analysis.rows.size());
    const bool hasWeek = rows >= 2 && m_analysis.text(rows - 1, QStringLiteral("mday")).contains(QStringLiteral("标准值"));
    static const QStringList weekColumns{QStringLiteral("en"), QStringLiteral("PR"), QStringLiteral("fat"),
                                         QStringLiteral("carb"), QStringLiteral("va"), QStringLiteral("th"),
                                         QStringLiteral("ri"), QStringLiteral("vc"), QStringLiteral("ve"),
                                         QStringLiteral("ca"), QStringLiteral("fe"), QStringLiteral("zn"),
                                         QStringLiteral("se")};
    double top = 120;
    for (int i = 0; i < day_comparison_columns().size(); ++i) {
        const ColumnCaption& c = day_comparison_columns()[i];
        const double target = m_comparison.rows.size() == 2 ? m_comparison.number(0, c.column) : 0;
        const double dayShare = target > 0 ? 100 * m_comparison.number(1, c.column) / target : 0;
        const double weekTarget = hasWeek ? m_analysis.number(rows - 1, weekColumns[i]) : 0;
        const double weekShare = weekTarget > 0 ? 100 * m_analysis.number(rows - 2, weekColumns[i]) / weekTarget : 0;
        *day << dayShare;
        *week << weekShare;
        top = std::max({top, dayShare, weekShare});
    }
    auto* bars = new QBarSeries;
    bars->append(day);
    bars->append(week);
    chart->addSeries(bars);
    auto* full = new QLineSeries;
    full->setName(QStringLiteral("100%"));
    full->append(-0.5, 100);
    full->append(names.size() - 0.5, 100);
    full->setPen(QPen(Qt::red, 2, Qt::DashLine));
    chart->addSeries(full);
    auto* x = new QBarCategoryAxis;
    x->append(names);
    QFont small = x->labelsFont();
    small.setPointSizeF(7.5);
    x->setLabelsFont(small);
    auto* y = new QValueAxis;
    y->setRange(0, std::ceil(top / 20) * 20);
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    // The 100 % line spans the categories on a hidden value axis of its own.
    auto* lineX = new QValueAxis;
    lineX->setRange(-0.5, names.size() - 0.5);
    lineX->setVisible(false);
    chart->addAxis(lineX, Qt::AlignTop);
    full->attachAxis(lineX);
    full->attachAxis(y);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    QChart* old = nutrientChart->chart();
    nutrientChart->setChart(chart);
    delete old;

    // Energy shares of the three meals (week) against their target ranges.
    auto* meals = new QChart;
    meals->setTitle(QStringLiteral("三餐能量比 (%)"));
    auto* actual = new QBarSet(QStringLiteral("周实际"));
    auto* low = new QBarSet(QStringLiteral("目标下限"));
    auto* high = new QBarSet(QStringLiteral("目标上限"));
    const QStringList mealNames{QStringLiteral("早"), QStringLiteral("午"), QStringLiteral("晚")};
    const QStringList shareColumns{QStringLiteral("Z1"), QStringLiteral("z2"), QStringLiteral("Z3")};
    for (const QString& c : shareColumns) {
        const double target = hasWeek ? m_analysis.number(rows - 1, c) : 0;
        *actual << (rows >= 2 ? m_analysis.number(rows - 2, c) : 0);
        *low << std::max(0.0, target - 5);
        *high << target + 5;
    }
    auto* mealBars = new QBarSeries;
    mealBars->append(actual);
    mealBars->append(low);
    mealBars->append(high);
    meals->addSeries(mealBars);
    auto* mx = new QBarCategoryAxis;
    mx->append(mealNames);
    auto* my = new QValueAxis;
    my->setRange(0, 100);
    my->setLabelFormat(QStringLiteral("%d"));
    meals->addAxis(mx, Qt::AlignBottom);
    meals->addAxis(my, Qt::AlignLeft);
    mealBars->attachAxis(mx);
    mealBars->attachAxis(my);
    meals->legend()->setAlignment(Qt::AlignBottom);
    old = mealChart->chart();
    mealChart->setChart(meals);
    delete old;
}

void show_week_designer(QWidget* parent, const MenuContext& ctx, qint64 sid)
{
    Tplan_food_week_form window(ctx, sid, parent);
    window.exec();
}
