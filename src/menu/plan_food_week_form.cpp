/*
 * Runs the modal designer for one week's menu. Each of five weekday tabs shows up to six meal
 * slots, and every slot has a dish grid with add, modify and remove buttons. Every dish edit goes
 * to the database and is pushed onto a QUndoStack as a SlotChange, whose undo and redo rewrite the
 * slot and show its day again. FormShow reads the menu's header, hides unserved slots and loads
 * the day. load_day fills the grids and refreshes the day comparison, its labels and the charts.
 * The analysis page reloads the week figures each time it opens. The charts draw from both
 * m_comparison and m_analysis.
 */
#include "menu/plan_food_week_form.h"

#include "menu/form2x.h"
#include "menu/menu_evaluation.h"
#include "menu/menu_feature_pages.h"
#include "menu/served_slots.h"
#include "menu/week_charts.h"
#include "platform/frozen_columns.h"
#include "platform/guarded.h"
#include "platform/prompt.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"
#include "ui_plan_food_week_form.h"

#include <QAbstractTextDocumentLayout>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextBlock>
#include <QTextDocument>
#include <QUndoCommand>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

/** One dish change of a slot and day in the history: the step does the work, the day is shown. */
class SlotChange : public QUndoCommand
{
public:
    // The form must outlive the command, because undo and redo call back into it to redraw the
    // affected day.
    SlotChange(Tplan_food_week_form* form, QSqlDatabase db, SlotStep step, const QString& text)
        : QUndoCommand(text), m_form(form), m_db(std::move(db)), m_step(std::move(step))
    {
    }
    void undo() override
    {
        // A failed undo is handled by guarded, and the day is redrawn either way so the grid shows
        // what the database now holds.
        guarded(m_form, [&] { m_step.undo(m_db); });
        m_form->show_day(m_step.weekday());
    }
    void redo() override
    {
        // A step that failed or changed nothing leaves the history as it was.
        if (!guarded(m_form, [&] { m_step.redo(m_db); }) || !m_step.changes())
            setObsolete(true);
        m_form->show_day(m_step.weekday());
    }

private:
    Tplan_food_week_form* m_form;
    QSqlDatabase m_db;
    SlotStep m_step;
};

// Five tabs, one for each day from the plan date to four days later; tab index 0 is weekday 1.
const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四", "星期五"};

// Only sets the text and alignment, which defaults to right-aligned; columns of text pass left or
// centre alignment instead.
QTableWidgetItem* readOnlyItem(const QString& text, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    return item;
}

// The view fills the placeholder with no margins and is at least 260 px high; it has no chart
// until updateCharts sets one.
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

    // The order of this list fixes the slot index that the button lambdas below capture. Every
    // slot starts out shown, and FormShow hides any slot the menu does not serve.
    slots_ = {Slot{QStringLiteral("早餐"), ui->grid1, ui->btn1, ui->btn2, ui->btn3, true, {}},
              Slot{QStringLiteral("午餐"), ui->grid2, ui->btn4, ui->btn5, ui->btn6, true, {}},
              Slot{QStringLiteral("晚餐"), ui->grid3, ui->btn7, ui->btn8, ui->btn9, true, {}},
              Slot{QStringLiteral("早点"), ui->grid4, ui->btn10, ui->btn11, ui->btn12, true, {}},
              Slot{QStringLiteral("午点"), ui->grid5, ui->btn13, ui->btn14, ui->btn15, true, {}},
              Slot{QStringLiteral("晚点"), ui->grid6, ui->btn16, ui->btn17, ui->btn18, true, {}}};
    for (int i = 0; i < int(slots_.size()); ++i) {
        Slot& s = slots_[i];
        s.grid->setColumnCount(1);
        s.grid->setHorizontalHeaderLabels({s.text + QStringLiteral("食物")});
        s.grid->horizontalHeader()->setStretchLastSection(true);
        s.grid->verticalHeader()->setVisible(false);
        // However many dishes a slot holds, each can be scrolled to and selected.
        s.grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        s.grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        connect(s.add, &QPushButton::clicked, this, [this, i] { addClick(i); });
        connect(s.modify, &QPushButton::clicked, this, [this, i] { modifyClick(i); });
        connect(s.remove, &QPushButton::clicked, this, [this, i] { removeClick(i); });
        // A double click on a dish acts like the slot's modify button.
        connect(s.grid, &QTableWidget::cellDoubleClicked, this, [this, i] { modifyClick(i); });
    }
    for (const char* day : kWeekdays)
        tbc1->addTab(QString::fromUtf8(day));
    tbc1->setExpanding(false);
    tbc1->setMinimumHeight(tbc1->sizeHint().height());

    // Column 0 holds the row label from field a1, and the day comparison columns follow it, so
    // flag i of DayFigures::below belongs to header i+1.
    QStringList captions{QStringLiteral("比较")};
    for (const ColumnCaption& c : day_comparison_columns())
        captions << c.caption;
    everyday->setColumnCount(int(captions.size()));
    everyday->setHorizontalHeaderLabels(captions);
    everyday->verticalHeader()->setVisible(false);
    everyday->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    everyday->horizontalHeader()->setMinimumSectionSize(40);
    everyday->horizontalHeader()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    // The height fits the header plus two rows of 26 px, because the comparison has no scroll
    // bars.
    everyday->setFixedHeight(everyday->horizontalHeader()->sizeHint().height() + 2 * 26 + 4);
    everyday->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    everyday->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    captions.clear();
    for (const ColumnCaption& c : week_analysis_columns())
        captions << c.caption;
    grid11->setColumnCount(int(captions.size()));
    grid11->setHorizontalHeaderLabels(captions);
    grid11->verticalHeader()->setVisible(false);
    grid11->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Seven rows always fit; the 21 columns may not, so this grid keeps its sideways scroll bar
    // and its first column, the day, stays in view while it scrolls.
    grid11->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid11->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid11->verticalHeader()->setDefaultSectionSize(24);
    // The extra 22 px leave room for the sideways scroll bar beneath the seven 24 px rows.
    grid11->setFixedHeight(grid11->horizontalHeader()->sizeHint().height() + 7 * 24 + 22);
    new FrozenColumns(grid11, 1);

    // The evaluation is shown whole: the memo grows with its text, the page scrolls.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fitMemo();

    // An undo limit of 0 keeps the whole history for as long as the dialog is open.
    m_history.setUndoLimit(0);
    connect(&m_history, &QUndoStack::canUndoChanged, undoButton, &QPushButton::setEnabled);
    connect(&m_history, &QUndoStack::canRedoChanged, redoButton, &QPushButton::setEnabled);
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    connect(undoButton, &QPushButton::clicked, &m_history, &QUndoStack::undo);
    connect(redoButton, &QPushButton::clicked, &m_history, &QUndoStack::redo);
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, &m_history, &QUndoStack::undo);
    for (const QKeySequence& keys :
         {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))}) {
        auto* redoKey = new QShortcut(keys, this);
        connect(redoKey, &QShortcut::activated, &m_history, &QUndoStack::redo);
    }
    // The buttons name the step they would take back or do again.
    const auto undoTip = [this](const QString& step) {
        undoButton->setToolTip(step.isEmpty() ? QStringLiteral("撤销 (Ctrl+Z)") : QStringLiteral("撤销: ") + step);
    };
    const auto redoTip = [this](const QString& step) {
        redoButton->setToolTip(step.isEmpty() ? QStringLiteral("重做 (Ctrl+Y)") : QStringLiteral("重做: ") + step);
    };
    connect(&m_history, &QUndoStack::undoTextChanged, this, undoTip);
    connect(&m_history, &QUndoStack::redoTextChanged, this, redoTip);
    // The text-changed signals fire only on a change, so the tooltips are set once here for the
    // empty history.
    undoTip({});
    redoTip({});

    connect(tbc1, &QTabBar::currentChanged, this, &Tplan_food_week_form::load_day);
    // The week analysis is read again each time its page opens, so it reflects edits made on the
    // day page.
    connect(pgc1, &QTabWidget::currentChanged, this, [this] {
        if (pgc1->currentWidget() == ui->ts2)
            load_week_analysis();
    });
    connect(btn19, &QPushButton::clicked, this, &Tplan_food_week_form::btn19Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);
    // Created before FormShow, so the first refresh_day_comparison can already tell it the day.
    m_extras = new DesignerExtras(this, m_ctx, m_sid);

    FormShow();
}

Tplan_food_week_form::~Tplan_food_week_form() = default;

int Tplan_food_week_form::weekday() const
{
    // Converts the zero-based tab index to the weekday number stored with dishes, where 1 is
    // Monday.
    return tbc1->currentIndex() + 1;
}

void Tplan_food_week_form::show_day(int day)
{
    if (pgc1->currentWidget() != ui->ts1)
        pgc1->setCurrentWidget(ui->ts1);
    // Changing the tab emits currentChanged, which runs load_day; when the tab stays the same, the
    // day is loaded here instead.
    if (tbc1->currentIndex() != day - 1)
        tbc1->setCurrentIndex(day - 1); // loads the day
    else
        load_day();
}

void Tplan_food_week_form::FormShow()
{
    // Stays true unless the query runs and finds no menu with this sid, in which case no day is
    // loaded.
    bool found = true;
    guarded(this, [&] {
        QSqlQuery q(m_ctx.db);
        exec_sql(q, QStringLiteral("select * from food_cookbook_main where sid=:A"), {{QStringLiteral(":A"), m_sid}});
        found = q.next();
        if (!found)
            return;
        m_planDate = q.value(QStringLiteral("sdate")).toDate();
        m_dris = q.value(QStringLiteral("DRIS")).toString();
        const QString shortFormat = QLocale::system().dateFormat(QLocale::ShortFormat);
        // The header shows a five-day span, from the plan date to four days later.
        st_fooddate->setText(QStringLiteral("%1  - %2")
                                 .arg(m_planDate.toString(shortFormat), m_planDate.addDays(4).toString(shortFormat)));
        st_foodname->setText(q.value(QStringLiteral("foodkind")).toString());
        st_engstand->setText(q.value(QStringLiteral("engstand")).toString());

        m_served = served_slots(q.record());
        for (Slot& s : slots_)
            s.shown = m_served.contains(s.text);
        for (Slot& s : slots_) {
            s.grid->setVisible(s.shown);
            s.add->setVisible(s.shown);
            s.modify->setVisible(s.shown);
            s.remove->setVisible(s.shown);
        }
        // Dishes in slots the menu no longer serves are deleted, so the grids and the analysis
        // cover only served meals.
        delete_unserved_dishes(m_ctx.db, m_sid, m_served);
        const ServedMeals meals = served_meals(m_served);
        // Columns 1 to 3 of the week analysis are hidden when their meal is not served.
        grid11->setColumnHidden(1, !meals.breakfast);
        grid11->setColumnHidden(2, !meals.lunch);
        grid11->setColumnHidden(3, !meals.dinner);
    });
    if (found)
        load_day();
}

void Tplan_food_week_form::load_day()
{
    guarded(this, [&] {
        QSqlQuery q(m_ctx.db);
        q.setForwardOnly(true);
        // Every slot shown is loaded, whatever the school's own configuration serves.
        for (Slot& s : slots_) {
            if (!s.shown)
                continue;
            // The slot name comes from the fixed list in the constructor, so it is the only value
            // placed into the SQL text.
            exec_sql(
                q,
                QStringLiteral("select * from food_cookbook_a  where cat='%1' and sid=:A and weekday=:B").arg(s.text),
                {{QStringLiteral(":A"), m_sid}, {QStringLiteral(":B"), weekday()}});
            s.grid->setRowCount(0);
            s.dishIds.clear();
            while (q.next()) {
                const int row = s.grid->rowCount();
                s.grid->insertRow(row);
                s.grid->setItem(
                    row, 0,
                    readOnlyItem(q.value(QStringLiteral("CNAME")).toString(), Qt::AlignLeft | Qt::AlignVCenter));
                // dishIds runs parallel to the grid rows: row r shows the dish whose BH is
                // dishIds[r].
                s.dishIds << q.value(QStringLiteral("BH")).toLongLong();
            }
            // Selecting the first dish gives the modify and remove buttons a current row at once.
            if (s.grid->rowCount() > 0)
                s.grid->setCurrentCell(0, 0);
        }
    });
    refresh_day_comparison();
}

void Tplan_food_week_form::refresh_day_comparison()
{
    // If reading fails, the previous table, labels and charts stay as they were.
    if (!guarded(this, [&] { m_comparison = day_comparison(m_ctx.db, m_sid, weekday(), m_dris); }))
        return;
    everyday->setRowCount(int(m_comparison.rows.size()));
    const QStringList columns = QStringList{QStringLiteral("a1")} + [] {
        QStringList names;
        for (const ColumnCaption& c : day_comparison_columns())
            names << c.column;
        return names;
    }();
    for (int r = 0; r < m_comparison.rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            everyday->setItem(r, c,
                              readOnlyItem(m_comparison.text(r, columns[c]),
                                           c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter));

    const DayFigures f = day_figures(m_comparison);
    // The meal-share and protein labels change only when the figures are complete; otherwise they
    // keep their earlier text.
    if (f.complete) {
        Label2->setText(f.mealShares);
        Label6->setText(f.goodProtein);
        Label4->setText(f.animalProtein);
    }
    for (int i = 0; i < f.below.size(); ++i) {
        QTableWidgetItem* header = everyday->horizontalHeaderItem(i + 1);
        // A header turns red for a value that falls short of its target, and reverts to the normal
        // text colour otherwise.
        header->setForeground(f.below[i] ? QBrush(Qt::red) : palette().brush(QPalette::WindowText));
    }
    updateCharts();
    if (m_extras)
        m_extras->dayChanged(weekday());
}

void Tplan_food_week_form::load_week_analysis()
{
    // Fresh figures: an evaluation of the figures before would no longer fit them.
    Memo1->clear();
    fitMemo();
    if (!guarded(this, [&] { m_analysis = week_analysis(m_ctx.db, m_sid, m_dris); }))
        return;
    const QVector<ColumnCaption>& columns = week_analysis_columns();
    grid11->setRowCount(int(m_analysis.rows.size()));
    for (int r = 0; r < m_analysis.rows.size(); ++r)
        for (int c = 0; c < columns.size(); ++c)
            grid11->setItem(r, c,
                            readOnlyItem(m_analysis.text(r, columns[c].column),
                                         c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter));
    updateCharts();
}

void Tplan_food_week_form::btn19Click()
{
    // This evaluates whatever analysis was loaded last, which is empty if the analysis page was
    // never opened.
    Memo1->setPlainText(evaluate_menu(m_analysis, served_meals(m_served)).join(QLatin1Char('\n')));
    fitMemo();
}

void Tplan_food_week_form::fitMemo()
{
    // The height of every line as the memo lays it out, and never less than four lines.
    QTextDocument* doc = Memo1->document();
    qreal text = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        text += doc->documentLayout()->blockBoundingRect(b).height();
    // For example, three 17 px lines come to 51 px, which is raised to the 68 px of four lines.
    // Two document margins, the contents margins and 2 px are then added on top.
    text = std::max<qreal>(text, 4 * Memo1->fontMetrics().lineSpacing());
    const QMargins m = Memo1->contentsMargins();
    Memo1->setFixedHeight(int(std::ceil(text + 2 * doc->documentMargin())) + m.top() + m.bottom() + 2);
}

void Tplan_food_week_form::recordChange(const SlotSnapshot& before, const SlotSnapshot& after, const QString& text)
{
    // Equal snapshots mean the edit changed nothing, so no empty step enters the history.
    if (before == after)
        return;
    m_history.push(new SlotChange(this, m_ctx.db, SlotStep(before, after), text));
}

void Tplan_food_week_form::editDish(int index, int mode)
{
    Slot& s = slots_[index];
    CurrentDish current;
    // Mode 0 adds a dish and mode 1 modifies the current one; modifying needs a selected row that
    // has a known BH.
    if (mode == 1) {
        const int row = s.grid->currentRow();
        if (row < 0 || row >= s.dishIds.size())
            return;
        current = {s.dishIds[row], s.grid->item(row, 0)->text()};
    }
    bool edited = true;
    guarded(this, [&] {
        // Snapshots taken before and after edit_dish hold the slot's two states, and the undo step
        // moves between them.
        const SlotSnapshot before = read_slot(m_ctx.db, m_sid, s.text, weekday());
        qint64 saved = 0;
        edited = edit_dish(this, m_ctx.db, mode, m_sid, s.text, weekday(), m_planDate, current, &saved);
        if (!edited)
            return;
        const SlotSnapshot after = read_slot(m_ctx.db, m_sid, s.text, weekday());
        QString name = current.CNAME;
        // The title uses the name of the dish saved under BH saved; if none matches, it falls back
        // to the name the dish had before.
        for (const SlotSnapshot::Dish& d : after.dishes)
            if (d.BH == saved)
                name = d.CNAME;
        recordChange(before, after, (mode == 0 ? QStringLiteral("增加 ") : QStringLiteral("修改 ")) + name);
    });
    // A cancelled edit leaves the grid untouched. Edited is set to false only when edit_dish
    // reports a cancel.
    if (edited)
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
    // If the grid has no item for that row, the title falls back to the slot name.
    const QString name = s.grid->item(row, 0) ? s.grid->item(row, 0)->text() : s.text;
    // Pushing the command runs its redo, which deletes the dish and shows the day.
    m_history.push(new SlotChange(this, m_ctx.db, SlotStep::dish_deletion(m_sid, s.text, weekday(), s.dishIds[row]),
                                  QStringLiteral("删除 ") + name));
    load_day();
}

void Tplan_food_week_form::updateCharts()
{
    const QString day = tbc1->tabText(tbc1->currentIndex());
    QChart* old = nutrientChart->chart();
    // QChartView::setChart releases the previous chart without deleting it, so the old chart is
    // deleted only after it is replaced.
    nutrientChart->setChart(nutrient_share_chart(m_comparison, m_analysis, day));
    delete old;
    old = mealChart->chart();
    mealChart->setChart(meal_share_chart(m_analysis));
    delete old;
}

void show_week_designer(QWidget* parent, const MenuContext& ctx, qint64 sid)
{
    // Runs the form modally; Button1 closes it, and all changes are already in the database.
    Tplan_food_week_form window(ctx, sid, parent);
    window.exec();
}
