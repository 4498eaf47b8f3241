/*
 * Shows the DRIs standards table of the service in a browser window and routes its add, edit and
 * delete buttons through the Tfrm_dris dialog. The constructor takes three buttons from a designer
 * form, gives them to the base window and rewires ">|" so that it sorts by age first. Adding and
 * editing each pass the dialog a store callback. The dialog closes only once that callback returns
 * an empty text, and the page is queried again after a stored row. Grid rows are read back as 27
 * texts, one per column.
 */
#include "menu/form_dris.h"

#include "menu/frm_dris.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "ui_form_dris.h"

#include <QPushButton>
#include <QTableWidget>

namespace {
// The window's options: its caption, a minimum size of 880 x 400, and no filter bar.
TBrowserForm::Options dris_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("常用食物库");
    o.minimumSize = QSize(880, 400);
    o.filterBar = false;
    return o;
}

} // namespace

TFormDris::TFormDris(const Tusegroup& settings, QWidget* parent)
    : TBrowserForm(std::make_unique<prc_dris>(), QStringLiteral("dris_v2"), dris_options(), settings, parent)
{
    setObjectName(QStringLiteral("TFormDris"));
    ui = std::make_unique<Ui::TFormDris>();
    // The designer form is laid out on this local widget only so that its three buttons exist;
    // they are taken from it and handed to addButton.
    QWidget parts;
    ui->setupUi(&parts);
    btn9 = ui->btn9;
    Button2 = ui->Button2;
    Button1 = ui->Button1;
    addButton(btn9);
    addButton(Button2);
    addButton(Button1);

    connect(btn9, &QPushButton::clicked, this, &TFormDris::btn9Click);
    connect(Button2, &QPushButton::clicked, this, &TFormDris::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TFormDris::Button1Click);
    // ">|" also sorts by age here.
    disconnect(btn10, &QPushButton::clicked, this, &TBrowserForm::btn10Click);
    // The base slot is disconnected first, so one click runs only this slot and not both.
    connect(btn10, &QPushButton::clicked, this, &TFormDris::btn10LastClick);
}

TFormDris::~TFormDris() = default;

dris::Row TFormDris::row_at(int row) const
{
    dris::Row r;
    for (int c = 0; c < dris::ColumnCount; ++c) {
        // A negative row (no selection) or a cell without an item reads as an empty text, so a
        // missing row gives 27 empty cells.
        const QTableWidgetItem* item = row >= 0 ? grid->item(row, c) : nullptr;
        r[size_t(c)] = item ? item->text() : QString();
    }
    return r;
}

void TFormDris::afterFirstPage()
{
    // 27 columns share the window's width, so long captions are cut: the whole caption shows on hover.
    for (int c = 0; c < grid->columnCount(); ++c)
        if (QTableWidgetItem* h = grid->horizontalHeaderItem(c))
            h->setToolTip(h->text());
}

void TFormDris::btn10LastClick()
{
    // The sort column is set before the base action runs, so the last page is fetched in AGE
    // order.
    table().order_col = dris::Age;
    btn10Click();
}

void TFormDris::btn9Click()
{
    dris::Row row;
    // A new row starts with sex set to male and every other cell, the identifier included, at the
    // row's default.
    row[dris::Sex] = dris::kMale;
    // A new row needs its identifier: an age or year that cannot form one keeps the dialog open,
    // and so does a row the service refuses.
    const auto store = [this](const dris::Row& r) {
        return storeRow([&] {
            const dris::AddResult added = dris::add_row(table(), r);
            return added.added ? QString() : added.message;
        });
    };
    // edit returns true only after the store callback reported success, so the reload follows a
    // stored row only.
    if (Tfrm_dris::edit(this, row, dris::check_new_row, store))
        table().query_page();
}

void TFormDris::Button2Click()
{
    const int selected = remote_ui::grid_of(grid)->selectedRow();
    dris::Row row = row_at(selected);
    // Without a selection row_at gives empty texts, so this ends quietly with no message.
    if (row[dris::Called].isEmpty())
        return;
    // A refused update keeps the dialog open and says so; the page is reloaded once stored.
    const auto store = [this](const dris::Row& r) {
        return storeRow([&] {
            QString why;
            if (dris::update_row(table(), r, &why))
                return QString();
            // The message is kNotSaved followed by the service's reason, or a fixed text when the
            // service gave none.
            return dris::kNotSaved + (why.isEmpty() ? QStringLiteral("服务未接受这次修改") : why);
        });
    };
    if (Tfrm_dris::edit(this, row, {}, store))
        table().query_page();
}

QString TFormDris::storeRow(const std::function<QString()>& send)
{
    // Any std::exception from the exchange is turned into a message, so it does not propagate out
    // of the dialog's button handler and the dialog stays open.
    try {
        return send();
    } catch (const std::exception& e) {
        return QStringLiteral("错误:") + error_text(e);
    }
}

void TFormDris::Button1Click()
{
    const int selected = remote_ui::grid_of(grid)->selectedRow();
    // With no selection nothing happens; a selected row with an empty name is reported below.
    if (selected < 0)
        return;
    const QString called = row_at(selected)[dris::Called].trimmed();
    if (called.isEmpty()) {
        prompt::message(this, dris::kNoRow);
        return;
    }
    delete_with_confirmation(QStringLiteral("DRIS : ") + called + QStringLiteral(" 的基础标准 ? "));
}

void open_dris_standards(QWidget* parent, const Tusegroup& settings)
{
    // The form lives on the stack: exec blocks until the window closes, and the form is destroyed
    // when the function returns.
    TFormDris form(settings, parent);
    form.exec();
}
