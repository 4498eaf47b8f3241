/*
 * Shows an UploadPlan as a four-column table (code, name, state, detail) with a summary line above
 * it, and returns whether the operator pressed OK. confirm builds the dialog on the stack, fills
 * it with setPlan and runs it modally; the plan is only read. Each food gets exactly one state,
 * chosen in this order: removed, not compared, new, unchanged, changed. The summary line counts
 * those states.
 */
#include "sync/upload_preview.h"

#include "ui_upload_preview.h"

#include <QHash>
#include <QHeaderView>
#include <QPushButton>

TFormUploadPreview::TFormUploadPreview(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFormUploadPreview>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The code, name and state columns fit their text, and the last column (the detail) takes the
    // remaining width.
    ui->grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    ui->grid->horizontalHeader()->setStretchLastSection(true);
    ui->grid->verticalHeader()->hide();
    // OK accepts and Cancel rejects, which is the result confirm reads back from exec.
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormUploadPreview::~TFormUploadPreview() = default;

// The column is looked up in upper case, so "fat" and "FAT" find the same caption; an unknown
// column is shown under its own name, as given.
QString TFormUploadPreview::column_caption(const QString& column)
{
    static const QHash<QString, QString> captions = {{"FOODID", "编号"},
                                                     {"FOODNAME", "名称"},
                                                     {"FOODISH", "食部(g)"},
                                                     {"WATER", "水(g)"},
                                                     {"ENERGY", "能量(kCal)"},
                                                     {"ENERGY_KJ", "能量(kJ)"},
                                                     {"PROTEIN", "蛋白质(g)"},
                                                     {"FAT", "脂肪(g)"},
                                                     {"CARBOHYDRA", "碳水化合物(g)"},
                                                     {"FIBER", "不溶性纤维(g)"},
                                                     {"CHOLESTEROL", "胆固醇(g)"},
                                                     {"ASH", "灰分(g)"},
                                                     {"VITA", "维生素A(μg)"},
                                                     {"RETINOL", "视黄醇当量(μg)"},
                                                     {"CAROTENE", "胡萝卜素(μg)"},
                                                     {"THIAMIN", "硫胺素[VB1](mg)"},
                                                     {"RIBOFLAVIN", "核黄素[VB2](mg)"},
                                                     {"NIACIN", "尼克酸[VB3](mg)"},
                                                     {"VITC", "维生素C(mg)"},
                                                     {"VITE", "维生素E(mg)"},
                                                     {"A_VIT_E", "α维生素E(mg)"},
                                                     {"CA", "钙(mg)"},
                                                     {"P", "磷(mg)"},
                                                     {"K", "钾(mg)"},
                                                     {"NA", "钠(mg)"},
                                                     {"MG", "镁(mg)"},
                                                     {"FE", "铁(mg)"},
                                                     {"ZN", "锌(mg)"},
                                                     {"SE", "硒(μg)"},
                                                     {"CU", "铜(mg)"},
                                                     {"MN", "锰(mg)"},
                                                     {"I", "碘(mg)"},
                                                     {"VITB6", "维生素B6(mg)"},
                                                     {"FOLATE", "叶酸(mg)"},
                                                     {"REMARK", "产地"},
                                                     {"SPELL", "拼音码"},
                                                     {"CAT", "统计分类"},
                                                     {"BIGCAT", "细分类"},
                                                     {"MINCAT", "国标分类"},
                                                     {"XIANCAT", "食材大类"}};
    return captions.value(column.toUpper(), column);
}

void TFormUploadPreview::setPlan(const UploadPlan& plan)
{
    // rows counts everything sent as a row, that is, all but removed codes. changed, newFoods and
    // same count only compared rows, so after a failed comparison they all stay 0.
    int changed = 0, newFoods = 0, removed = 0, same = 0, rows = 0;
    ui->grid->setRowCount(int(plan.foods.size()));
    for (int r = 0; r < plan.foods.size(); ++r) {
        const FoodChange& c = plan.foods[r];
        QString state;
        QString detail;
        // Deletion is tested first, so a removed code also shows as a deletion when its comparison
        // failed; is_new here means the service lacks the code too.
        if (c.deleted) {
            ++removed;
            state = QStringLiteral("删除");
            detail = c.is_new ? QStringLiteral("本地已没有这个编号 (改了编号或删除)，服务端也没有")
                              : QStringLiteral("本地已没有这个编号 (改了编号或删除)，服务端将删除它");
        } else if (!c.compared) {
            ++rows;
            state = QStringLiteral("未比较");
            detail = QStringLiteral("无法读取服务端数据");
        } else if (c.is_new) {
            ++rows;
            ++newFoods;
            state = QStringLiteral("新增");
            detail =
                c.name_taken_by.isEmpty()
                    ? QStringLiteral("服务端没有这个食物")
                    : QStringLiteral("服务端编号 %1 已使用这个名称：服务会拒绝这次上传，请先改名").arg(c.name_taken_by);
        } else if (c.fields.isEmpty()) {
            ++rows;
            ++same;
            state = QStringLiteral("未变");
            detail = QStringLiteral("与服务端相同");
        } else {
            ++rows;
            ++changed;
            state = QStringLiteral("修改");
            // Each difference reads "caption: service value → local value", with an empty value
            // shown as a placeholder; for example, FAT going from 3 to 3.5 gives the fat caption,
            // 3 → 3.5.
            QStringList parts;
            for (const FieldChange& f : c.fields)
                parts << QStringLiteral("%1: %2 → %3")
                             .arg(column_caption(f.column), f.service.isEmpty() ? QStringLiteral("(空)") : f.service,
                                  f.local.isEmpty() ? QStringLiteral("(空)") : f.local);
            detail = parts.join(QStringLiteral("；"));
        }
        // The cells follow the column order set in the constructor. Each cell repeats its text as
        // a tooltip, so a detail longer than its column can still be read.
        const QStringList cells = {c.foodid, c.foodname, state, detail};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setToolTip(cells[col]);
            ui->grid->setItem(r, col, item);
        }
    }
    QString text;
    // With nothing to list, the summary still tells the operator that the request is sent and the
    // code tables are refreshed.
    if (plan.foods.isEmpty())
        text = QStringLiteral("上次上传后没有修改过的食物；仍会发送上传请求并刷新代码表。");
    else if (!plan.comparisonError.isEmpty())
        text = QStringLiteral(
                   "将上传 %1 个食物%2。无法读取服务端的数据来比较 (%3)，下表列出全部待上传的内容；仍可以上传。")
                   .arg(rows)
                   .arg(removed ? QStringLiteral("，删除 %1 个旧编号").arg(removed) : QString())
                   .arg(plan.comparisonError);
    else
        text = QStringLiteral("将上传 %1 个食物：修改 %2 个，新增 %3 个，与服务端相同 %4 个%5。"
                              "下表先列出与服务端不同的内容 (服务端 → 本地)：")
                   .arg(rows)
                   .arg(changed)
                   .arg(newFoods)
                   .arg(same)
                   .arg(removed ? QStringLiteral("；删除 %1 个旧编号").arg(removed) : QString());
    ui->Label1->setText(text);
}

bool TFormUploadPreview::confirm(QWidget* parent, const UploadPlan& plan)
{
    // The dialog lives only for this call. exec blocks until OK, Cancel or the window is closed,
    // and only OK counts as confirmation.
    TFormUploadPreview dlg(parent);
    dlg.setPlan(plan);
    return dlg.exec() == QDialog::Accepted;
}
