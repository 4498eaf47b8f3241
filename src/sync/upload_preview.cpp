#include "sync/upload_preview.h"

#include "ui_upload_preview.h"

#include <QHash>
#include <QHeaderView>
#include <QPushButton>

TFormUploadPreview::TFormUploadPreview(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFormUploadPreview>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    ui->grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    ui->grid->horizontalHeader()->setStretchLastSection(true);
    ui->grid->verticalHeader()->hide();
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormUploadPreview::~TFormUploadPreview() = default;

QString TFormUploadPreview::column_caption(const QString& column)
{
    static const QHash<QString, QString> captions = {
        {"FOODID", "编号"}, {"FOODNAME", "名称"}, {"FOODISH", "食部(g)"}, {"WATER", "水(g)"},
        {"ENERGY", "能量(kCal)"}, {"ENERGY_KJ", "能量(kJ)"}, {"PROTEIN", "蛋白质(g)"}, {"FAT", "脂肪(g)"},
        {"CARBOHYDRA", "碳水化合物(g)"}, {"FIBER", "不溶性纤维(g)"}, {"CHOLESTEROL", "胆固醇(g)"},
        {"ASH", "灰分(g)"}, {"VITA", "维生素A(μg)"}, {"RETINOL", "视黄醇当量(μg)"}, {"CAROTENE", "胡萝卜素(μg)"},
        {"THIAMIN", "硫胺素[VB1](mg)"}, {"RIBOFLAVIN", "核黄素[VB2](mg)"}, {"NIACIN", "尼克酸[VB3](mg)"},
        {"VITC", "维生素C(mg)"}, {"VITE", "维生素E(mg)"}, {"A_VIT_E", "α维生素E(mg)"}, {"CA", "钙(mg)"},
        {"P", "磷(mg)"}, {"K", "钾(mg)"}, {"NA", "钠(mg)"}, {"MG", "镁(mg)"}, {"FE", "铁(mg)"}, {"ZN", "锌(mg)"},
        {"SE", "硒(μg)"}, {"CU", "铜(mg)"}, {"MN", "锰(mg)"}, {"I", "碘(mg)"}, {"VITB6", "维生素B6(mg)"},
        {"FOLATE", "叶酸(mg)"}, {"REMARK", "产地"}, {"SPELL", "拼音码"}, {"CAT", "统计分类"},
        {"BIGCAT", "细分类"}, {"MINCAT", "国标分类"}, {"XIANCAT", "食材大类"}};
    return captions.value(column.toUpper(), column);
}

void TFormUploadPreview::setChanges(const QList<FoodChange>& changes)
{
    int newFoods = 0;
    ui->grid->setRowCount(int(changes.size()));
    for (int r = 0; r < changes.size(); ++r) {
        const FoodChange& c = changes[r];
        QString state;
        QString detail;
        if (c.is_new) {
            ++newFoods;
            state = QStringLiteral("新增");
            detail = QStringLiteral("服务端没有这个食物");
        } else if (c.fields.isEmpty()) {
            state = QStringLiteral("未变");
            detail = QStringLiteral("与服务端相同");
        } else {
            state = QStringLiteral("修改");
            QStringList parts;
            for (const FieldChange& f : c.fields)
                parts << QStringLiteral("%1: %2 → %3")
                             .arg(column_caption(f.column),
                                  f.service.isEmpty() ? QStringLiteral("(空)") : f.service,
                                  f.local.isEmpty() ? QStringLiteral("(空)") : f.local);
            detail = parts.join(QStringLiteral("；"));
        }
        const QStringList cells = {c.foodid, c.foodname, state, detail};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setToolTip(cells[col]);
            ui->grid->setItem(r, col, item);
        }
    }
    if (changes.isEmpty())
        ui->Label1->setText(QStringLiteral("上次上传后没有修改过的食物；仍会发送上传请求并刷新代码表。"));
    else
        ui->Label1->setText(QStringLiteral("将上传 %1 个食物 (新增 %2 个)。下表列出与服务端数据不同的内容 (服务端 → 本地)：")
                                .arg(changes.size())
                                .arg(newFoods));
}

bool TFormUploadPreview::confirm(QWidget* parent, const QList<FoodChange>& changes)
{
    TFormUploadPreview dlg(parent);
    dlg.setChanges(changes);
    return dlg.exec() == QDialog::Accepted;
}
