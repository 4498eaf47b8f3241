#include "shop/tform13.h"

#include "platform/prompt.h"
#include "platform/settings.h"
#include "ui_tform13.h"

#include <QFileInfo>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

TForm13::TForm13(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm13>())
{
    ui->setupUi(this);
    // A fixed dialog border: no resizing, no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(ui->ComboBox1, &QComboBox::currentIndexChanged, this, &TForm13::ComboBox1Change);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm13::Button1Click);
    connect(ui->btn1, &QPushButton::clicked, this, &TForm13::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &QDialog::reject);
}

TForm13::~TForm13() = default;

void TForm13::setValues(const GoodsValues& v)
{
    // A category that is neither of the two leaves the list without a selection.
    ui->ComboBox1->setCurrentIndex(ui->ComboBox1->findText(v.goods_type));
    ui->Edit1->setText(v.goods_name);
    ui->Edit2->setText(v.goods_price);
    ui->Memo1->setPlainText(v.goods_desc);
    ui->Edit3->setText(v.days);
    ui->Edit4->setText(v.fn);
    ComboBox1Change();
}

GoodsValues TForm13::values() const
{
    GoodsValues v;
    v.goods_type = ui->ComboBox1->currentText();
    v.goods_name = ui->Edit1->text();
    v.goods_price = ui->Edit2->text();
    v.goods_desc = ui->Memo1->toPlainText();
    v.days = ui->Edit3->text();
    v.fn = ui->Edit4->text();
    return v;
}

void TForm13::ComboBox1Change()
{
    const bool duration = ui->ComboBox1->currentText() == goods_text::kDuration;
    ui->Panel1->setVisible(duration);
    ui->Panel2->setVisible(!duration);
}

void TForm13::Button1Click()
{
    const QString path = prompt::openFile(this, QStringLiteral("食谱文件"), QStringLiteral("食谱文件 (*.cu)"));
    if (!path.isEmpty())
        ui->Edit4->setText(path);
}

void TForm13::btn1Click()
{
    const GoodsValues v = values();
    const QString problem = validate_goods(v, [](const QString& p) { return QFileInfo(p).isFile(); });
    if (!problem.isEmpty()) {
        prompt::message(this, problem);
        return;
    }
    GoodsDialogResult r;
    r.values = v;
    r.fn_doubled = double_backslashes(v.fn);
    // A recipe article is confirmed only with a package that gives its recipe: one that cannot
    // be read is refused here with the reason, never stored as an empty recipe.
    const QString unreadable = read_goods_package(r, AppSettings::instance().packagePassword);
    if (!unreadable.isEmpty()) {
        prompt::message(this, unreadable);
        return;
    }
    m_result = r;
    accept();
}

std::optional<GoodsDialogResult> TForm13::edit(QWidget* parent, const GoodsValues& values)
{
    TForm13 dlg(parent);
    dlg.setValues(values);
    if (const QScreen* s = dlg.screen())
        dlg.move(s->availableGeometry().center() - dlg.rect().center());
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.result();
}
