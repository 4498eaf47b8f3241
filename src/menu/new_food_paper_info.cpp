/*
 * Runs the dialog that collects the week, DRIs basis and description of a new menu or of a copy,
 * then writes that menu. The week combo drives the two date edits. A preset choice fills both
 * dates at once, with the start edit's signals blocked. The custom choice lets the user edit the
 * start, and a 51 ms single-shot timer then snaps both dates to the custom week of that start.
 * Choices that do not fit today's month are disabled, and refused if still selected. ask_new_menu
 * runs the dialog modally, and create_menu adds the maker and time and writes the result.
 */
#include "menu/new_food_paper_info.h"

#include "platform/guarded.h"
#include "platform/prompt.h"
#include "platform/sql_error.h"
#include "ui_new_food_paper_info.h"

#include <QStandardItemModel>

Tnew_food_paper_info::Tnew_food_paper_info(const QSqlDatabase& db, qint64 source_sid, const QDate& today,
                                           QWidget* parent)
    : QDialog(parent), ui(new Ui::Tnew_food_paper_info), m_db(db), m_source(source_sid), m_today(today)
{
    ui->setupUi(this);
    cb1 = ui->cb1;
    sdate = ui->sdate;
    edate = ui->edate;
    Edit1 = ui->Edit1;
    DRIS = ui->DRIS;
    source_id = ui->source_id;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    Button1->setDefault(true);

    tmr1.setObjectName(QStringLiteral("tmr1"));
    // Every start-date change restarts this timer, so in a quick run of edits only the last date
    // is snapped to its week.
    tmr1.setInterval(51);
    tmr1.setSingleShot(true);
    cb1->addItems(week_choice_texts());
    // A month's week that lies in another month is not offered.
    if (auto* items = qobject_cast<QStandardItemModel*>(cb1->model()))
        for (int i = 0; i < cb1->count(); ++i)
            if (!week_choice_fits_month(i, m_today)) {
                items->item(i)->setEnabled(false);
                items->item(i)->setToolTip(week_outside_month_message(i));
            }

    connect(cb1, &QComboBox::currentIndexChanged, this, &Tnew_food_paper_info::cb1Change);
    // A basis change also runs cb1Change, which repeats the month check and recomputes the preset
    // dates.
    connect(DRIS, &QComboBox::currentIndexChanged, this, &Tnew_food_paper_info::cb1Change);
    connect(sdate, &QDateEdit::dateChanged, this, &Tnew_food_paper_info::sdateChange);
    connect(&tmr1, &QTimer::timeout, this, &Tnew_food_paper_info::tmr1Timer);
    connect(Button1, &QPushButton::clicked, this, &Tnew_food_paper_info::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    FormShow();
}

Tnew_food_paper_info::~Tnew_food_paper_info() = default;

void Tnew_food_paper_info::FormShow()
{
    {
        // Blocked so that filling the basis list and picking its entry do not run cb1Change before
        // the dates and the week choice are set.
        const QSignalBlocker block(DRIS);
        guarded(this, [&] { DRIS->addItems(dris_bases(m_db)); });
        DRIS->setCurrentIndex(DRIS->count() > 0 ? 0 : -1);
        // A copy keeps the basis of the menu it copies.
        if (m_source != 0) {
            guarded(this, [&] {
                const int at = DRIS->findText(menu_dris_basis(m_db, m_source));
                if (at >= 0)
                    DRIS->setCurrentIndex(at);
            });
        }
    }
    // These are only defaults: the week choice below normally overwrites them, and they are the
    // dates that week() hands to week_for_choice.
    sdate->setDate(m_today);
    edate->setDate(m_today.addDays(4));
    const int next = int(week_choice_texts().indexOf(QStringLiteral("下周")));
    // setCurrentIndex emits nothing when the index is already "下周", so in that case the handler is
    // called directly to fill the dates.
    if (cb1->currentIndex() == next)
        cb1Change();
    else
        cb1->setCurrentIndex(next);
    if (m_source != 0) {
        ui->Label6->setText(QStringLiteral("复制来自"));
        source_id->setText(QString::number(m_source));
    } else {
        ui->Label6->clear();
        source_id->clear();
    }
}

void Tnew_food_paper_info::cb1Change()
{
    // This runs for a disabled choice that was selected anyway, or for a basis change while such a
    // choice is current. The previous choice is restored with signals blocked, so this check does
    // not run again.
    if (!week_choice_fits_month(cb1->currentIndex(), m_today)) {
        const int refused = cb1->currentIndex();
        {
            const QSignalBlocker block(cb1);
            cb1->setCurrentIndex(m_choice);
        }
        prompt::message(this, week_outside_month_message(refused), {}, prompt::Icon::Warning);
        return;
    }
    m_choice = cb1->currentIndex();
    sdate->setEnabled(false);
    edate->setEnabled(false);
    // Under the custom choice the user edits the dates, and tmr1Timer then snaps them.
    if (cb1->currentIndex() == kCustomWeekChoice) {
        sdate->setEnabled(true);
        edate->setEnabled(true);
        return;
    }
    const PlanWeek w = week_for_choice(cb1->currentIndex(), m_today, week());
    // Blocked so that setting a preset start does not start the snap timer.
    const QSignalBlocker block(sdate);
    sdate->setDate(w.start);
    edate->setDate(w.end);
}

void Tnew_food_paper_info::sdateChange()
{
    tmr1.start();
}

void Tnew_food_paper_info::tmr1Timer()
{
    tmr1.stop();
    // Only the custom choice is snapped, because a preset choice has already set both dates.
    if (cb1->currentIndex() != kCustomWeekChoice)
        return;
    const PlanWeek w = custom_week(sdate->date());
    // Blocked so that moving the start does not restart the timer and run this again.
    const QSignalBlocker block(sdate);
    sdate->setDate(w.start);
    edate->setDate(w.end);
}

PlanWeek Tnew_food_paper_info::week() const
{
    return {sdate->date(), edate->date()};
}

void Tnew_food_paper_info::Button1Click()
{
    bool taken = false;
    // A database error keeps the dialog open. A start date that already has a menu needs the
    // user's confirmation before the dialog accepts.
    if (!guarded(this, [&] { taken = plan_date_taken(m_db, sdate->date()); }))
        return;
    if (taken && !prompt::confirm(this, QStringLiteral("已经存在此计划日期的食谱,继续吗"), QStringLiteral("警告"),
                                  prompt::Icon::Warning, false))
        return;
    accept();
}

std::optional<NewMenuInfo> ask_new_menu(QWidget* parent, const QSqlDatabase& db, qint64 source_sid, const QDate& today)
{
    Tnew_food_paper_info dialog(db, source_sid, today, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    NewMenuInfo info;
    // Read after exec returns: the dialog still lives on the stack, so its widgets are valid here.
    info.week = dialog.week();
    info.dris = dialog.DRIS->currentText();
    info.description = dialog.Edit1->text();
    return info;
}

CreatedMenu create_menu(QWidget* parent, const MenuContext& ctx, qint64 source_sid)
{
    std::optional<NewMenuInfo> info = ask_new_menu(parent, ctx.db, source_sid);
    if (!info)
        return {};
    // The dialog leaves these two fields to the caller, and they are filled only after the user
    // confirms.
    info->maker = ctx.operator_name;
    info->now = QDateTime::currentDateTime();
    qint64 sid = 0;
    guarded(
        parent, [&] { sid = write_new_menu(ctx.db, *info, source_sid); }, QStringLiteral("发生错误:"));
    // confirmed is true even when writing failed, and sid then stays 0, so callers must check both
    // fields.
    return {true, sid};
}
