/*
 * Builds the kindergarten account window on AccountListForm. The constructor restricts the shared
 * "school" table to enterprise rows and hands the window's own tree and buttons from its form to
 * the shared layout. btn2Click edits the selected row's contact data through Tfrm_school, writes
 * the ten columns back and mirrors them in the grid. beforeReport puts the grid as CSV on the
 * clipboard and into school.csv in the report folder.
 */
#include "accounts/form5.h"

#include "accounts/frm_school.h"
#include "accounts/grid_cells.h"
#include "platform/gbk.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "ui_form5.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {
TBrowserForm::Options form5_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("用户列表");
    o.minimumSize = QSize(880, 400);
    o.filterBar = true;
    o.reportFile = QStringLiteral("school.pdf");
    o.opener = TBrowserForm::Opener::PdfReader;
    o.reportButtonName = QStringLiteral("Button2");
    return o;
}

} // namespace

TForm5::TForm5(const ServiceAccess& context, QWidget* parent)
    : AccountListForm(std::make_unique<tbl_http>(), QStringLiteral("school"), form5_options(), context,
                      {
                          .no_node = TForm5::no_node,
                          .with_districts = true,
                          .filter = {},
                          .label = QStringLiteral("单位: "),
                          .missing_text = QStringLiteral("没有学校信息!!!!"),
                      },
                      parent)
{
    setObjectName(QStringLiteral("TForm5"));
    // Every page query of this window carries this restriction; TForm7 reads the same table
    // restricted to personal rows.
    table().fixed_where = QStringLiteral(" ent_type = '企业'");

    // The window's own controls come from its form and join the shared layout.
    ui = std::make_unique<Ui::TForm5>();
    // parts only hosts setupUi. The widgets taken from it are passed on through attach_tree and
    // addButton before parts goes out of scope at the end of the constructor.
    QWidget parts;
    ui->setupUi(&parts);
    btn2 = ui->btn2;
    Button1 = ui->Button1;
    attach_tree(ui->tree1);
    addButton(btn2);
    addButton(Button1);
    // Button2 is the shared report button that form5_options names, not a widget of this form.
    Button2 = reportButton;

    connect(btn2, &QPushButton::clicked, this, &TForm5::btn2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
}

TForm5::~TForm5() = default;

void TForm5::btn2Click()
{
    const int row = selected_row_or_tell();
    if (row < 0)
        return;
    // Cells are looked up by column name, so the values do not depend on the grid's column order.
    const auto cell = [&](const char* column) { return grid_cells::get(*this, row, QLatin1String(column)); };
    const QString id = cell("id");
    SchoolValues v;
    v.unitname = cell("unitname");
    v.unitaddr = cell("unitaddr");
    v.city = cell("city");
    v.area = cell("area");
    v.street = cell("street");
    v.manager = cell("manager");
    v.manager_mob = cell("manager_mob");
    v.manager_tel = cell("manager_tel");
    v.doctor = cell("doctor");
    v.doctor_tel = cell("doctor_tel");
    // The id is checked only after the cells are read; a row without an id is skipped without any
    // message.
    if (id.isEmpty())
        return;
    if (!Tfrm_school::edit(this, v))
        return;

    const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("unitname"), v.unitname},
        {QStringLiteral("unitaddr"), v.unitaddr},
        {QStringLiteral("street"), v.street},
        {QStringLiteral("city"), v.city},
        {QStringLiteral("area"), v.area},
        {QStringLiteral("doctor"), v.doctor},
        {QStringLiteral("doctor_tel"), v.doctor_tel},
        {QStringLiteral("manager"), v.manager},
        {QStringLiteral("manager_tel"), v.manager_tel},
        {QStringLiteral("manager_mob"), v.manager_mob},
    };
    // When write_row fails, the grid keeps the old values and no success message is shown.
    if (!write_row(id, fields))
        return;
    prompt::message(this, QStringLiteral("修改 成功"));
    // The cells are updated in place and the page is not read again, so the row keeps its
    // position.
    for (const auto& [column, text] : fields)
        grid_cells::set(*this, row, column, text);
}

void TForm5::beforeReport(const QString& report_dir)
{
    const QString csv = grid_to_csv(*remote_ui::grid_of(grid));
    if (QClipboard* cb = QGuiApplication::clipboard())
        cb->setText(csv);
    QFile f(report_dir + QStringLiteral("school.csv"));
    // The CSV is written GBK-encoded. A failed open or write shows the file's error, but by then
    // the clipboard copy has already been made.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(gbk::encode(csv)) < 0) {
        prompt::message(this, QStringLiteral("错误:") + f.errorString());
        return;
    }
}

void open_kindergarten_accounts(QWidget* parent, const ServiceAccess& context)
{
    TForm5 form(context, parent);
    form.exec();
}
