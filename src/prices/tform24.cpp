#include "prices/tform24.h"

#include "app/data_module.h"
#include "platform/prompt.h"
#include "prices/price_import.h"
#include "prices/price_upload.h"
#include "ui_tform24.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>

TForm24::TForm24(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm24>())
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

    if (DataModule1 && DataModule1->conn.isOpen()) {
        QSqlQuery q(DataModule1->conn);
        if (q.exec(QStringLiteral("select foodcat from supply_cat order by id asc")))
            while (q.next())
                ComboBox1->addItem(q.value(0).toString());
        m_model = new QSqlTableModel(this, DataModule1->conn);
        m_model->setTable(QStringLiteral("supply_price"));
        m_model->setEditStrategy(QSqlTableModel::OnFieldChange);
        const QList<QPair<QString, QString>> captions = {
            {"foodid", "编号"}, {"foodcat", "分类"}, {"foodname", "名称"}, {"area", "区域"}, {"ver", "时间"},
            {"supply", "提供人"}, {"price", "参考价格"}, {"baseweight", "计价单位(g)t"}, {"url", "备注"}};
        for (const auto& [column, caption] : captions) {
            const int i = m_model->fieldIndex(column);
            if (i >= 0)
                m_model->setHeaderData(i, Qt::Horizontal, caption);
        }
        m_model->setSort(m_model->fieldIndex(QStringLiteral("foodid")), Qt::AscendingOrder);
        DBGrid1->setModel(m_model);
    }
    ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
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

void TForm24::reload()
{
    if (!m_model)
        return;
    // The category is bound as a value the driver escapes, never pasted in as text.
    QSqlField field(QStringLiteral("foodcat"), QMetaType(QMetaType::QString));
    field.setValue(ComboBox1->currentText());
    m_model->setFilter(QStringLiteral("foodcat=") + m_model->database().driver()->formatValue(field));
    if (!m_model->select())
        prompt::message(this, QStringLiteral("错误:") + m_model->lastError().text());
}

void TForm24::Button4Click()
{
    const QString path = prompt::openFile(this, QStringLiteral("导入EXCEL"), QStringLiteral("EXCEL 格式文件XLS (*.xls)"));
    if (path.isEmpty())
        return;
    import_file(path);
}

void TForm24::import_file(const QString& path)
{
    if (!DataModule1)
        return;
    const PriceImportResult r = import_price_file(DataModule1->conn, path);
    switch (r.outcome) {
    case PriceImportResult::NotFound:
        prompt::message(this, price_text::kFileMissing);
        return;
    case PriceImportResult::Unreadable:
        prompt::message(this, price_text::kErrorPrefix + r.error);
        prompt::message(this, price_text::kBadFormat);
        return;
    case PriceImportResult::BadHeader:
        prompt::message(this, price_text::kBadFormat);
        return;
    case PriceImportResult::Failed:
        prompt::message(this, price_text::kErrorPrefix + r.error);
        return;
    case PriceImportResult::Done:
        DataModule1->write_log(QStringLiteral("导入EXCEL价格表"), import_done_message(r));
        prompt::message(this, import_done_message(r));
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
    if (!m_model->removeRow(current.row()))
        prompt::message(this, QStringLiteral("错误:") + m_model->lastError().text());
    reload();
}

void TForm24::Button2Click()
{
    if (!DataModule1 || !DataModule1->httpclient)
        return;
    const PriceUploadResult r = upload_price_template(DataModule1->conn, *DataModule1->httpclient, DataModule1->usegroup);
    DataModule1->write_log(QStringLiteral("上传价格模板"), r.message);
    prompt::message(this, r.message);
}

void open_price_template(QWidget* parent)
{
    TForm24 form(parent);
    form.exec();
}
