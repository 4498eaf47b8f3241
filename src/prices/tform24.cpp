/*
 * Shows the local price template one category at a time and lets it be edited in place, deleted
 * row by row, imported from an Excel file and uploaded. The category combo box drives reload,
 * which sets the model's filter. fill_categories rebuilds that box with signals blocked whenever
 * rows may have changed category, and each caller runs reload after it. Without an open connection
 * no model is created, so reload and delete do nothing.
 */
#include "prices/tform24.h"

#include "platform/prompt.h"
#include "platform/sql_error.h"
#include "prices/price_import.h"
#include "prices/price_upload.h"
#include "ui_tform24.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <functional>

namespace {

/**
 * The template rows, written back field by field as they are edited. An edit the database
 * refuses (a food code already in the template for that area, a text longer than its column)
 * is taken back at once, so the grid shows what is stored, and the refusal is reported.
 */
class TemplateModel : public QSqlTableModel
{
public:
    using QSqlTableModel::QSqlTableModel;

    /// Told of a refused edit (the row shows its stored values again).
    std::function<void(const QModelIndex&, const QSqlError&)> refused;

    // With OnFieldChange the base setData submits the cell at once, so false with the cell still
    // dirty means the database refused the write.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (QSqlTableModel::setData(index, value, role))
            return true;
        // Refused before anything was sent (not editable, not a row): nothing to take back.
        if (role != Qt::EditRole || !index.isValid() || !isDirty(index))
            return false;
        // The error is read before revertRow so that the report carries the database's refusal.
        const QSqlError error = lastError();
        revertRow(index.row());
        if (refused)
            refused(index, error);
        return false;
    }
};

} // namespace

TForm24::TForm24(const ServiceAccess& access, QWidget* parent)
    : QDialog(parent), m_access(access), ui(std::make_unique<Ui::TForm24>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    ComboBox1 = ui->ComboBox1;
    DBGrid1 = ui->DBGrid1;
    Button4 = ui->Button4;
    Button3 = ui->Button3;
    Button2 = ui->Button2;
    Button1 = ui->Button1;

    if (m_access.db.isOpen()) {
        auto* model = new TemplateModel(this, m_access.db);
        // The refusal is explained with the field name and its caption; for example, a duplicate
        // food code in one area gives the 1062 text.
        model->refused = [this](const QModelIndex& index, const QSqlError& error) {
            const QSqlRecord r = m_model->record();
            prompt::message(this, template_edit_refusal(r.fieldName(index.column()),
                                                        m_model->headerData(index.column(), Qt::Horizontal).toString(),
                                                        error.nativeErrorCode(), error.databaseText()));
        };
        m_model = model;
        m_model->setTable(QStringLiteral("supply_price"));
        m_model->setEditStrategy(QSqlTableModel::OnFieldChange);
        const QList<QPair<QString, QString>> captions = {
            {"foodid", "编号"}, {"foodcat", "分类"},  {"foodname", "名称"},  {"area", "区域"},
            {"ver", "时间"},    {"supply", "提供人"}, {"price", "参考价格"}, {"baseweight", "计价单位(g)t"},
            {"url", "备注"}};
        // Columns missing from the table give -1 and keep their own names.
        for (const auto& [column, caption] : captions) {
            const int i = m_model->fieldIndex(column);
            if (i >= 0)
                m_model->setHeaderData(i, Qt::Horizontal, caption);
        }
        // Sorted by food code whatever the category filter.
        m_model->setSort(m_model->fieldIndex(QStringLiteral("foodid")), Qt::AscendingOrder);
        DBGrid1->setModel(m_model);
    }
    // The categories are filled before the first reload, which filters by the selected one.
    // Connecting currentIndexChanged only afterwards keeps this first fill from calling reload
    // itself.
    fill_categories();
    reload();
    DBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->resizeColumnsToContents();

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm24::reload);
    connect(Button4, &QPushButton::clicked, this, &TForm24::Button4Click);
    connect(Button3, &QPushButton::clicked, this, &TForm24::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TForm24::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);
}

TForm24::~TForm24() = default;

void TForm24::fill_categories()
{
    if (!m_access.db.isOpen())
        return;
    // The blocker stops each clear and addItem from calling reload; the callers run it once
    // afterwards.
    const QSignalBlocker quiet(ComboBox1);
    const QString current = ComboBox1->currentText();
    // Only the unclassified entry carries data (true); the category entries have none, which reads
    // as false.
    const bool wasUnclassified = ComboBox1->currentData().toBool();
    ComboBox1->clear();
    QSqlQuery q(m_access.db);
    try {
        ComboBox1->addItems(column_texts(q, QStringLiteral("select foodcat from supply_cat order by id asc")));
    } catch (const SqlError& e) {
        prompt::message(this, QStringLiteral("错误:") + e.text());
    }
    // Rows of a category that is none of these are listed under one more entry, so that they
    // can be seen, corrected and deleted like the others.
    if (has_unclassified_rows(m_access.db))
        ComboBox1->addItem(price_text::kUnclassified, true);
    // The previous choice is found again by data or by text. If it is gone, for example because
    // the last unclassified row was deleted, the first category is chosen.
    int i = wasUnclassified ? ComboBox1->findData(true) : ComboBox1->findText(current);
    if (i < 0)
        i = ComboBox1->count() > 0 ? 0 : -1;
    ComboBox1->setCurrentIndex(i);
}

void TForm24::reload()
{
    if (!m_model)
        return;
    if (ComboBox1->currentData().toBool()) {
        m_model->setFilter(unclassified_condition());
    } else {
        // The category is bound as a value the driver escapes, never pasted in as text.
        QSqlField field(QStringLiteral("foodcat"), QMetaType(QMetaType::QString));
        field.setValue(ComboBox1->currentText());
        // The driver's formatValue adds the quoting and escaping, so a category with a quote in it
        // still filters correctly.
        m_model->setFilter(QStringLiteral("foodcat=") + m_model->database().driver()->formatValue(field));
    }
    if (!m_model->select())
        prompt::message(this, QStringLiteral("错误:") + m_model->lastError().text());
}

void TForm24::Button4Click()
{
    const QString path =
        prompt::openFile(this, QStringLiteral("导入EXCEL"), QStringLiteral("EXCEL 格式文件XLS (*.xls)"));
    if (path.isEmpty())
        return;
    import_file(path);
}

void TForm24::import_file(const QString& path)
{
    // Each outcome has its own messages. Only Done logs and refreshes, since only then may the
    // rows or categories have changed.
    const PriceImportResult r = import_price_file(m_access.db, path);
    switch (r.outcome) {
    case PriceImportResult::NotFound:
        prompt::message(this, price_text::kFileMissing);
        return;
    case PriceImportResult::Unreadable:
        prompt::message(this, price_text::kErrorPrefix + r.error);
        prompt::message(this, price_text::kBadFormat);
        return;
    case PriceImportResult::BadHeader:
        prompt::message(this, bad_header_message(r));
        return;
    case PriceImportResult::Failed:
        prompt::message(this, price_text::kErrorPrefix + r.error);
        return;
    case PriceImportResult::Done:
        m_access.log(QStringLiteral("导入EXCEL价格表"), import_done_message(r));
        prompt::message(this, import_done_message(r));
        // An import can add rows of unknown categories, so the list is rebuilt before the rows are
        // reloaded.
        fill_categories();
        reload();
        return;
    }
}

void TForm24::Button3Click()
{
    if (!m_model)
        return;
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid())
        return;
    if (!prompt::confirm(this, QStringLiteral("删除当前记录吗？"), QStringLiteral("确认删除"), prompt::Icon::Question,
                         false))
        return;
    // Under OnFieldChange, removeRow deletes from the table at once. The list and rows are
    // refreshed either way, because removing a category's last unclassified row drops that entry.
    if (!m_model->removeRow(current.row()))
        prompt::message(this, QStringLiteral("错误:") + m_model->lastError().text());
    fill_categories();
    reload();
}

void TForm24::Button2Click()
{
    // The log gets the same message the user sees, whether success or failure.
    const PriceUploadResult r = upload_price_template(m_access.db, m_access.http, m_access.settings);
    m_access.log(QStringLiteral("上传价格模板"), r.message);
    prompt::message(this, r.message);
}

void open_price_template(QWidget* parent, const ServiceAccess& access)
{
    // Runs modally and is destroyed on return.
    TForm24 form(access, parent);
    form.exec();
}
