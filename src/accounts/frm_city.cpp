#include "accounts/frm_city.h"

#include "accounts/core/account_rules.h"
#include "platform/app_error.h"
#include "platform/dialog_place.h"
#include "platform/prompt.h"
#include "remote/table/browser_form.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "ui_frm_city.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

Tfrm_city::Tfrm_city(const ServiceAccess& context, QWidget* parent)
    : QDialog(parent), m_context(context), ui(std::make_unique<Ui::Tfrm_city>()), m_city(std::make_unique<city_http>()),
      m_area(std::make_unique<area_http>())
{
    ui->setupUi(this);
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Label4 = ui->Label4;
    grid = ui->grid;
    grid1 = ui->grid1;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    Button7 = ui->Button7;

    // Fixed dialog border, centred on the screen.
    fix_dialog_border(*this);
    remote_ui::prepare_grid(grid);
    remote_ui::prepare_grid(grid1);
    // The two columns are fitted to the grid's width: no sideways scrolling.
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_city->show_message = [this](const QString& text) { prompt::message(this, text); };
    m_area->show_message = m_city->show_message;

    // The district list follows the city grid's current row however it moves: a click, the
    // keyboard, or a reload of the cities.
    connect(grid, &QTableWidget::cellClicked, this, [this](int row, int) { gridClick(row); });
    connect(grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        // The reload inside FormCreate moves it before the district list is attached.
        if (row != previous && m_districts_attached)
            gridClick(row);
    });
    connect(Button1, &QPushButton::clicked, this, &Tfrm_city::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_city::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tfrm_city::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &Tfrm_city::Button4Click);
    connect(Button7, &QPushButton::clicked, this, &QDialog::close);

    FormCreate();
    adjustSize();
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

Tfrm_city::~Tfrm_city() = default;

void Tfrm_city::guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

void Tfrm_city::FormCreate()
{
    const Tusegroup& settings = m_context.settings;
    m_city->define_columns(QStringLiteral("code_city"));
    m_area->define_columns(QStringLiteral("code_area"));
    bool attached = false;
    guarded([&] {
        m_city->attach(remote_ui::grid_of(grid), settings, remote_ui::text_of(Label3));
        attached = true;
    });
    if (!attached)
        return; // the failure has been shown once; the lists stay empty
    m_city->query_page();
    m_city->fit_columns();

    // Without any city the district list is unrestricted.
    if (grid->rowCount() > 0) {
        m_district_city = remote_ui::grid_of(grid)->cell(0, 0);
        m_area->fixed_where = accounts::district_restriction(m_district_city);
    }
    guarded([&] {
        m_area->attach(remote_ui::grid_of(grid1), settings, remote_ui::text_of(Label4));
        m_districts_attached = true;
        m_area->fit_columns();
        m_area->query_page();
    });
    if (grid->rowCount() > 0)
        last_clicked = 0;
}

void Tfrm_city::show_districts_of(int row)
{
    last_clicked = row;
    if (grid->rowCount() > 0 && row >= 0) {
        m_district_city = remote_ui::grid_of(grid)->cell(0, row);
        m_area->fixed_where = accounts::district_restriction(m_district_city);
    }
    guarded([&] {
        m_area->attach(remote_ui::grid_of(grid1), m_area->settings, remote_ui::text_of(Label4));
        m_area->fit_columns();
        m_area->query_page();
    });
}

void Tfrm_city::gridClick(int row)
{
    if (row < 0 || row == last_clicked)
        return;
    show_districts_of(row);
}

int Tfrm_city::single_row(QTableWidget* g)
{
    const int row = g->currentRow();
    if (row < 0 || row >= g->rowCount())
        return -1;
    const QList<QTableWidgetSelectionRange> ranges = g->selectedRanges();
    if (ranges.size() != 1 || ranges.first().rowCount() != 1)
        return -1;
    return row;
}

bool Tfrm_city::confirm_delete(const QString& id, const QString& name)
{
    return prompt::confirm(
        this, QStringLiteral("确认删除\r编号:") + id + QStringLiteral(" 名称: ") + name + QStringLiteral(" ?"),
        QStringLiteral("删除"), prompt::Icon::Information, true);
}

void Tfrm_city::Button1Click()
{
    const std::optional<QString> typed =
        prompt::input(this, QStringLiteral("请输入城市名称"), QStringLiteral("城市名称"));
    const QString name = typed.value_or(QString());
    if (accounts::name_listed(*remote_ui::grid_of(grid), 1, name)) {
        prompt::message(this, QStringLiteral("城市名称重复,请重新输入!"));
        return;
    }
    try {
        m_city->set_field(QStringLiteral("city_name"), name);
        QString msg;
        if (m_city->add_row(msg))
            m_city->query_page();
    } catch (const std::exception&) {
        // A refused or failed insert leaves the list as it is.
    }
}

void Tfrm_city::Button2Click()
{
    const int row = single_row(grid);
    if (row < 0)
        return;
    const QString id = remote_ui::grid_of(grid)->cell(0, row).trimmed();
    const QString name = remote_ui::grid_of(grid)->cell(1, row).trimmed();
    if (id.isEmpty() || !confirm_delete(id, name))
        return;
    bool deleted = false;
    guarded([&] { deleted = m_city->delete_row(); });
    // The districts go only with their city: a city that is still there keeps them. (The
    // service removes them with the city as well, so a failure here leaves no orphans.)
    if (!deleted)
        return;
    guarded([&] { m_city->update_sql(accounts::delete_districts_statement(m_area->tblname, id)); });
    // The district list belonged to the deleted city: show the current city's, whichever row it is.
    last_clicked = -1;
    gridClick(grid->rowCount() > 0 ? qMax(0, grid->currentRow()) : 0);
}

void Tfrm_city::Button3Click()
{
    // The city whose districts are listed, which the duplicate check below reads: the current
    // city row (the list follows it), or the one listed last while no row is current.
    const QString city_id = grid->rowCount() > 0 ? m_district_city : QString();
    const std::optional<QString> typed =
        prompt::input(this, QStringLiteral("请输入区县名称"), QStringLiteral("区县名称"));
    const QString name = typed.value_or(QString());
    if (accounts::name_listed(*remote_ui::grid_of(grid1), 1, name)) {
        prompt::message(this, QStringLiteral("区县名称重复,请重新输入!"));
        return;
    }
    try {
        m_area->set_field(QStringLiteral("area_name"), name);
        QString msg;
        if (!m_area->add_row(msg))
            return;
        const qint64 area_id = m_area->last_id;
        if (!city_id.isEmpty()) {
            bool linked = false;
            try {
                linked = m_area->update_column(QStringLiteral("area_id"), QString::number(area_id),
                                               QStringLiteral("city_id"), city_id);
            } catch (const std::exception&) {
            }
            if (!linked) {
                // A district without its city would be listed nowhere: take it back.
                bool undone = false;
                try {
                    undone = m_area->update_sql(accounts::delete_district_statement(m_area->tblname, area_id));
                } catch (const std::exception&) {
                }
                prompt::message(this, undone ? QStringLiteral("区县未能关联到城市,未增加,请重试!")
                                             : QStringLiteral("区县已增加(编号 %1),但未能关联到城市!").arg(area_id));
            }
        }
        m_area->query_page();
    } catch (const std::exception&) {
        // A refused or failed insert leaves the list as it is.
    }
}

void Tfrm_city::Button4Click()
{
    const int row = single_row(grid1);
    if (row < 0)
        return;
    const QString id = remote_ui::grid_of(grid1)->cell(0, row).trimmed();
    const QString name = remote_ui::grid_of(grid1)->cell(1, row).trimmed();
    if (id.isEmpty() || !confirm_delete(id, name))
        return;
    guarded([&] { m_area->delete_row(); });
}

void open_city_codes(QWidget* parent, const ServiceAccess& context)
{
    Tfrm_city form(context, parent);
    form.exec();
}
