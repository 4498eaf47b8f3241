/*
 * A dialog for adding or changing one food_nutr record. The constructor sets up validators and
 * connects the numeric boxes to plausibility marking. It then loads the category lists, value
 * ranges and record, and attaches the allergen row. form() reads the current boxes over the loaded
 * FoodForm, and updateMarks re-runs food_plausibility on every numeric edit. Button1Click
 * validates and checks the numbers, then asks about any remaining marks. It writes the record,
 * mirrors the written values into the grid model and accepts. m_mode, either kNewFood or the
 * food's code at opening, decides between new and change throughout.
 */
#include "food/food_base_form.h"

#include "food/allergen_checks.h"
#include "food/food_code.h"
#include "food/food_table.h"
#include "food/pinyin.h"
#include "platform/app_error.h"
#include "platform/decimal_box.h"
#include "platform/prompt.h"
#include "platform/sql_error.h"
#include "ui_food_base_form.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSqlQuery>

namespace {
// Highlight applied to a numeric box whose value food_plausibility marks.
const QString kMarkStyle = QStringLiteral("QLineEdit { background-color: #fff0b3; border: 1px solid #e0a000; }");
}

Tfood_base_form::Tfood_base_form(QWidget* parent, const QSqlDatabase& db, const QString& mode, FoodTableModel* rows,
                                 int row, int statisticsId)
    : QDialog(parent), ui(std::make_unique<Ui::Tfood_base_form>()), m_db(db), m_mode(mode), m_rows(rows), m_row(row),
      m_statisticsId(statisticsId)
{
    ui->setupUi(this);
    // Validators, not key filters, so that pasted text obeys the same rule as typed text.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (const FoodField& f : food_editor_fields()) {
        QLineEdit* e = box(f.control);
        // BH accepts digits only, including pasted text; other numeric fields become decimal
        // boxes.
        if (f.control == QLatin1String("BH"))
            e->setValidator(new QRegularExpressionValidator(digits, e));
        else if (f.numeric)
            make_decimal_box(e);
        if (f.numeric)
            connect(e, &QLineEdit::textChanged, this, &Tfood_base_form::updateMarks);
    }
    ui->xiancat->addItems(food_class_names());
    // No food class is preselected until load sets the stored or default index.
    ui->xiancat->setCurrentIndex(-1);
    connect(ui->BH, &QLineEdit::editingFinished, this, &Tfood_base_form::BHExit);
    connect(ui->Fname, &QLineEdit::textChanged, this, &Tfood_base_form::FnameChange);
    connect(ui->Button1, &QPushButton::clicked, this, &Tfood_base_form::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    ui->Button1->setDefault(true);
    ui->Button1->setAutoDefault(true);
    // load runs first so that BH and Fname already hold the stored code and name when the allergen
    // row reads or derives its groups.
    load();
    attach_allergen_checks(this, m_db, m_mode);
}

Tfood_base_form::~Tfood_base_form() = default;

QLineEdit* Tfood_base_form::box(const QString& control) const
{
    return findChild<QLineEdit*>(control);
}

void Tfood_base_form::load()
{
    QSqlQuery q(m_db);
    // A blank entry at index 0 stands for "none", so the real categories start at 1. Example: 5
    // rows make count 6 and statistics 5, and a statisticsId of 7 falls back to 0.
    ui->nor1->addItem(QString());
    ui->nor2->addItem(QString());
    try {
        exec_sql(q, QStringLiteral(" select * from food_normal_cat order by id asc "));
        while (q.next()) {
            ui->nor1->addItem(q.value(QStringLiteral("catname")).toString());
            ui->nor2->addItem(q.value(QStringLiteral("catname")).toString());
        }
        // A new food asks for ranges with an empty code; a change passes the food's code.
        m_ranges = load_food_value_ranges(m_db, m_mode == kNewFood ? QString() : m_mode);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
    const int statistics = ui->nor1->count() - 1;
    if (m_mode == kNewFood) {
        m_loaded = new_food_form(m_statisticsId <= statistics ? m_statisticsId : 0);
    } else {
        m_loaded = food_form_from_row(m_rows->rowTexts(m_row), statistics);
        const QSignalBlocker block(ui->Fname); // the stored pinyin code stays as it is
        // Keys without a line edit of that name are skipped by the null test.
        for (auto it = m_loaded.texts.cbegin(); it != m_loaded.texts.cend(); ++it)
            if (QLineEdit* e = box(it.key()))
                e->setText(it.value());
    }
    ui->nor1->setCurrentIndex(m_loaded.nor1);
    ui->nor2->setCurrentIndex(m_loaded.nor2);
    ui->xiancat->setCurrentIndex(m_loaded.foodClass);
    // A new food has no code yet, so its category labels stay empty until BH is edited.
    if (m_mode != kNewFood)
        BHExit();
    // Sets the first marks; m_marks is still empty, so every marked box gets its style here.
    updateMarks();
}

FoodForm Tfood_base_form::form() const
{
    // Starting from m_loaded keeps every value that has no box on the form.
    FoodForm f = m_loaded;
    for (const FoodField& field : food_editor_fields())
        f.texts.insert(field.control, box(field.control)->text());
    f.nor1 = ui->nor1->currentIndex();
    f.nor2 = ui->nor2->currentIndex();
    f.foodClass = ui->xiancat->currentIndex();
    return f;
}

void Tfood_base_form::BHExit()
{
    const FoodCodeParts parts = split_food_code(ui->BH->text().trimmed());
    try {
        QSqlQuery q(m_db);
        const FoodCategoryNames names = food_category_names(q, parts.national, parts.detail);
        ui->cat1->setText(names.national);
        ui->cat2->setText(names.detail);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

void Tfood_base_form::FnameChange()
{
    // Recomputed on every name keystroke, so the pinyin code follows the name; load blocks this
    // for a stored record.
    ui->spell->setText(pinyin_initials(ui->Fname->text(), kPinyinCodeFlags, kPinyinCodeLimit));
}

void Tfood_base_form::updateMarks()
{
    const QHash<QString, QString> marks = food_plausibility(form(), m_ranges);
    for (const FoodField& f : food_editor_fields()) {
        if (!f.numeric)
            continue;
        QLineEdit* e = box(f.control);
        const auto it = marks.constFind(f.control);
        const bool marked = it != marks.cend();
        // Restyle only when a box's mark state flips, not on every keystroke; the tooltip is
        // always reset because the reason can change while the box stays marked.
        if (marked != m_marks.contains(f.control))
            e->setStyleSheet(marked ? kMarkStyle : QString());
        e->setToolTip(marked ? *it : QString());
    }
    m_marks = marks;
    ui->marksHint->setText(
        marks.isEmpty() ? QString() : QStringLiteral("黄色的数值可能有误（鼠标停在框上可见原因），保存时会再确认"));
}

void Tfood_base_form::Button1Click()
{
    const FoodForm f = form();
    try {
        // Checks run cheapest-to-fix first: database validation, which may throw, then the number
        // check, which focuses the offending box, then the yes/no about marks, and only then the
        // write.
        if (const std::optional<QString> failure = validate_food_record(m_db, m_mode, f)) {
            prompt::message(this, *failure);
            return;
        }
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
        return;
    }
    if (const std::optional<FoodNumberProblem> p = check_food_numbers(f, m_loaded)) {
        prompt::message(this, p->message);
        box(p->control)->setFocus();
        return;
    }
    if (!m_marks.isEmpty() && !prompt::askYesNo(this, plausibility_question(m_marks), windowTitle(), true))
        return;
    const QHash<QString, QString> values = food_row_values(f, QDateTime::currentDateTime());
    try {
        write_food_record(m_db, m_mode, values);
    } catch (const SqlError& e) {
        // The input stays in the boxes; the database's own words say what it refused.
        prompt::message(this, QStringLiteral("请避免编号重复或者名称重复") + u'\n' + e.text());
        return;
    }
    QHash<QString, QString> shown;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        shown.insert(it.key(), food_value_text(it.value()));
    // Without a model only the database is written, and writtenRow stays -1.
    if (m_rows) {
        if (m_mode == kNewFood) {
            m_writtenRow = m_rows->appendRow(shown);
        } else {
            m_rows->updateRow(m_row, shown);
            m_writtenRow = m_row;
        }
    }
    // accept() emits QDialog::accepted, so the allergen row saves its groups after the record is
    // in the database under its final code.
    accept();
}

bool edit_food_record(QWidget* parent, const QSqlDatabase& db, const QString& mode, FoodTableModel* rows, int row,
                      int statisticsId)
{
    // Modal and on the stack; true only when Button1Click wrote the record and accepted.
    Tfood_base_form dlg(parent, db, mode, rows, row, statisticsId);
    return dlg.exec() == QDialog::Accepted;
}
