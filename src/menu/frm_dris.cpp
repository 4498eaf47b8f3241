/*
 * Edits one DRIs row in a dialog with line edits and a sex combo box, reached by column index
 * through m_fields. edit() creates the dialog, copies in the row and the caller's check and store
 * callbacks, and runs it modally. "保存" runs dris::validate, then the optional check, then the
 * optional store, and accepts only when all three pass. Typed characters in the filtered columns
 * are checked one by one against the field's current text through dris::accepts_key.
 */
#include "menu/frm_dris.h"
#include "platform/dialog_place.h"

#include "platform/prompt.h"
#include "ui_frm_dris.h"

#include <QKeyEvent>
#include <QPushButton>

Tfrm_dris::Tfrm_dris(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::Tfrm_dris>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The array is indexed by column. Index 2 is the sex column, shown by the combo box a2, and
    // index 18 is the sid column; neither has a line edit, so both stay null.
    m_fields = {ui->a0,  ui->a1,  nullptr, ui->a3,  ui->a4,  ui->a5,  ui->a6,  ui->a7,  ui->a8,
                ui->a9,  ui->a10, ui->a11, ui->a12, ui->a13, ui->a14, ui->a15, ui->a16, ui->a17,
                nullptr, ui->b1,  ui->b2,  ui->b3,  ui->b4,  ui->b5,  ui->b6,  ui->b7,  ui->b8};
    // Only the columns that dris::has_key_filter names get the key filter.
    for (int c = 0; c < dris::ColumnCount; ++c)
        if (m_fields[size_t(c)] && dris::has_key_filter(c))
            m_fields[size_t(c)]->installEventFilter(this);
    // One width for every field; the two fat fields share one.
    const int width = 120;
    for (QLineEdit* f : m_fields)
        if (f)
            f->setFixedWidth(width);
    // a5 and a6 each get half the width less 2, which is 58 pixels.
    ui->a5->setFixedWidth(width / 2 - 2);
    ui->a6->setFixedWidth(width / 2 - 2);
    // The combo box is not in m_fields, so the loop above skipped it and it gets its width here.
    ui->a2->setFixedWidth(width);
    // As the default button, "保存" also runs on Enter.
    ui->Button6->setDefault(true);
    connect(ui->Button6, &QPushButton::clicked, this, &Tfrm_dris::Button6Click);
    connect(ui->Button3, &QPushButton::clicked, this, &Tfrm_dris::Button3Click);
}

Tfrm_dris::~Tfrm_dris() = default;

QLineEdit* Tfrm_dris::field(int column) const
{
    // Out-of-range columns give nullptr as well, so callers can pass a problem's column unchecked.
    return column >= 0 && column < dris::ColumnCount ? m_fields[size_t(column)] : nullptr;
}

QComboBox* Tfrm_dris::sexBox() const
{
    return ui->a2;
}

void Tfrm_dris::setRow(const dris::Row& row)
{
    for (int c = 0; c < dris::ColumnCount; ++c)
        if (m_fields[size_t(c)])
            m_fields[size_t(c)]->setText(row[size_t(c)]);
    // Any sex text other than kFemale selects the first entry.
    ui->a2->setCurrentIndex(row[dris::Sex] == dris::kFemale ? 1 : 0);
}

dris::Row Tfrm_dris::row() const
{
    dris::Row r;
    for (int c = 0; c < dris::ColumnCount; ++c)
        if (m_fields[size_t(c)])
            r[size_t(c)] = m_fields[size_t(c)]->text();
    // The sex cell is whatever text the combo box currently shows.
    r[dris::Sex] = ui->a2->currentText();
    return r;
}

bool Tfrm_dris::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without text (arrows, Home, Delete) move or delete; only typed characters are filtered.
        if (edit && !text.isEmpty()) {
            // One refused character swallows the whole key event, because returning true stops the
            // edit from seeing it.
            for (QChar ch : text)
                if (!dris::accepts_key(edit->text(), ch))
                    return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_dris::Button6Click()
{
    dris::Problem p = dris::validate(row());
    // The caller's check runs only once validate passed, so the first problem found is the one
    // shown.
    if (p.ok() && m_check)
        p = m_check(row());
    if (!p.ok()) {
        prompt::message(this, p.message);
        if (QLineEdit* f = field(p.column))
            f->setFocus();
        return;
    }
    if (m_store) {
        dris::Row r = row();
        // row() leaves the sid empty, so the identifier given to edit() is put back before
        // storing.
        r[dris::Sid] = m_sid;
        const QString refused = m_store(r);
        if (!refused.isEmpty()) {
            // Not stored: the values stay as typed, to correct or to try again.
            prompt::message(this, refused);
            return;
        }
    }
    accept();
}

void Tfrm_dris::Button3Click()
{
    reject();
}

bool Tfrm_dris::edit(QWidget* parent, dris::Row& row, const Check& check, const Store& store)
{
    Tfrm_dris dlg(parent);
    dlg.m_check = check;
    dlg.m_store = store;
    // The sid is kept aside because no field shows it.
    dlg.m_sid = row[dris::Sid];
    dlg.setRow(row);
    centre_on_main_window(dlg, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    const dris::Row edited = dlg.row();
    // The sid column is skipped, so the caller's identifier stays as it was.
    for (int c = 0; c < dris::ColumnCount; ++c)
        if (c != dris::Sid)
            row[size_t(c)] = edited[size_t(c)];
    return true;
}
