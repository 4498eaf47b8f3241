#include "remote/table/browser_form.h"

#include "platform/app_error.h"
#include "platform/prompt.h"
#include "remote/table/qt_views.h"
#include "ui_browser_form.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <memory>

namespace {
std::function<bool(const TBrowserForm::OpenRequest&)>& open_hook()
{
    static std::function<bool(const TBrowserForm::OpenRequest&)> hook;
    return hook;
}

/**
 * Starts an opener of a document and reports, once it is known, whether it shows the document:
 * true when it ended well or still runs after settle_ms (it shows the document and goes on on
 * its own); false when it could not start or ended with an error (xdg-open answers 3 or 4 when
 * the program it hands the file to fails, seconds later). The window is not held up meanwhile;
 * a detached start could not tell at all. The test hook answers at once.
 */
void open_with(const TBrowserForm::OpenRequest& r, const std::function<void(bool)>& done)
{
    if (open_hook()) {
        done(open_hook()(r));
        return;
    }
    QString program = r.program;
    QStringList arguments = r.arguments;
    // The launcher tries its viewers in turn, each for some seconds: it is given the longest.
    int settle_ms = 90000;
    if (program.isEmpty()) {
#ifndef Q_OS_WIN
        const QString xdg = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (r.url.isLocalFile() && QFileInfo(r.url.toLocalFile()).isFile() && !xdg.isEmpty()) {
            program = xdg;
            arguments = {r.url.toLocalFile()};
            settle_ms = 15000;
        } else
#endif
        {
            done(QDesktopServices::openUrl(r.url));
            return;
        }
    }
    // Not owned by the window: the verdict may come after the window has closed.
    auto* p = new QProcess;
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    auto decided = std::make_shared<bool>(false);
    const auto decide = [decided, done](bool opened) {
        if (*decided)
            return;
        *decided = true;
        done(opened);
    };
    auto* settle = new QTimer(p);
    settle->setSingleShot(true);
    QObject::connect(settle, &QTimer::timeout, p, [decide] { decide(true); });
    QObject::connect(p, &QProcess::finished, p, [p, decide](int code, QProcess::ExitStatus status) {
        decide(status == QProcess::NormalExit && code == 0);
        p->deleteLater();
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, decide](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        decide(false);
        p->deleteLater();
    });
    settle->start(settle_ms);
    p->start(program, arguments);
}

/// Tells where a report file is when nothing could open it, and offers to open its folder.
void tell_where(QWidget* parent, const QString& path)
{
    const QString file = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!prompt::messageWithButton(parent, QStringLiteral("没有可以打开 PDF 文件的程序。\n文件已保存在:\n") + file,
                                   QStringLiteral("打开文件夹"), {}, prompt::Icon::Warning))
        return;
    TBrowserForm::OpenRequest folder;
    folder.url = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    open_with(folder, [](bool) {});
}

/// The openers in turn until one shows the file; when none does, the user is told where it is.
void open_in_turn(QPointer<QWidget> window, QList<TBrowserForm::OpenRequest> openers, const QString& path)
{
    if (openers.isEmpty()) {
        tell_where(window.data(), path);
        return;
    }
    const TBrowserForm::OpenRequest next = openers.takeFirst();
    open_with(next, [window, openers, path](bool opened) {
        if (!opened)
            open_in_turn(window, openers, path);
    });
}

} // namespace

void TBrowserForm::setOpenHook(std::function<bool(const OpenRequest&)> hook)
{
    open_hook() = std::move(hook);
}

TBrowserForm::TBrowserForm(std::unique_ptr<tbl_query> table, const QString& table_name, const Options& options,
                           const Tusegroup& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), ui(std::make_unique<Ui::TBrowserForm>()), m_table(std::move(table)),
      m_options(options)
{
    ui->setupUi(this);
    grid = ui->grid;
    Label2 = ui->Label2;
    btn1 = ui->btn1;
    btn3 = ui->btn3;
    btn4 = ui->btn4;
    btn5 = ui->btn5;
    btn10 = ui->btn10;
    btn7 = ui->btn7;
    reportButton = ui->btnReport;
    ComboBox1 = ui->ComboBox1;
    ComboBox2 = ui->ComboBox2;
    Edit1 = ui->Edit1;
    filterBar = ui->filterBar;
    sidePanel = ui->sidePanel;
    sideLayout = ui->sideLayout;
    topBar = ui->topBar;
    bottomBar = ui->bottomBar;

    setWindowTitle(m_options.caption);
    setMinimumSize(m_options.minimumSize);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    if (!m_options.modal)
        setAttribute(Qt::WA_DeleteOnClose);
    sidePanel->hide();
    filterBar->setVisible(m_options.filterBar);
    ComboBox2->setCurrentIndex(0);
    reportButton->setVisible(!m_options.reportFile.isEmpty());
    reportButton->setObjectName(m_options.reportButtonName);

    remote_ui::prepare_grid(grid);
    grid->installEventFilter(this);
    Edit1->installEventFilter(this);

    if (!m_table)
        m_table = std::make_unique<tbl_query>();
    m_table->show_message = [this](const QString& text) { prompt::message(this, text); };
    m_table->define_columns(table_name);
    fit_initial_size();

    connect(btn1, &QPushButton::clicked, this, &TBrowserForm::btn1Click);
    connect(btn3, &QPushButton::clicked, this, &TBrowserForm::btn3Click);
    connect(btn4, &QPushButton::clicked, this, &TBrowserForm::btn4Click);
    connect(btn5, &QPushButton::clicked, this, &TBrowserForm::btn5Click);
    connect(btn10, &QPushButton::clicked, this, &TBrowserForm::btn10Click);
    connect(btn7, &QPushButton::clicked, this, &TBrowserForm::btn7Click);
    connect(reportButton, &QPushButton::clicked, this, &TBrowserForm::reportClick);
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TBrowserForm::gridHeaderClick);
    connect(grid, &QTableWidget::cellDoubleClicked, this, &TBrowserForm::gridDblClick);
}

TBrowserForm::~TBrowserForm() = default;

Tusegroup TBrowserForm::settings() const
{
    Tusegroup s = m_settings;
    if (s.program_dir.isEmpty())
        s.program_dir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    return s;
}

QString TBrowserForm::report_path() const
{
    return settings().program_dir + QStringLiteral("report/") + m_options.reportFile;
}

QPushButton* TBrowserForm::addButton(const QString& object_name, const QString& caption)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(object_name);
    b->setAutoDefault(false);
    return addButton(b);
}

QPushButton* TBrowserForm::addButton(QPushButton* button)
{
    bottomBar->insertWidget(m_bottomInsert++, button);
    return button;
}

void TBrowserForm::addSideWidget(QWidget* w)
{
    sideLayout->addWidget(w);
    sidePanel->show();
    fit_initial_size();
}

void TBrowserForm::fit_initial_size()
{
    // Open wide enough for the columns' design widths (and the side panel), as far as the
    // screen allows; never below the window's minimum.
    const QRect screenArea = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    int want = int(m_table->total_width * remote_ui::grid_of(grid)->designScale()) + 60;
    if (!sidePanel->isHidden())
        want += sidePanel->sizeHint().width() + sideLayout->contentsMargins().left();
    const int w = qMax(minimumWidth(), qMin(want, screenArea.width() * 9 / 10));
    const int h = qMax(minimumHeight(), qMin(640, screenArea.height() * 9 / 10));
    resize(w, h);
}

void TBrowserForm::guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

// ---------------------------------------------------------------- showing and paging

void TBrowserForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TBrowserForm::FormShow()
{
    bool attached = false;
    guarded([&] {
        m_table->attach(remote_ui::grid_of(grid), settings(), remote_ui::text_of(Label2));
        attached = true;
    });
    if (m_options.filterBar)
        m_table->fill_field_combo(remote_ui::list_of(ComboBox1));
    gridResize();
    guarded([&] { beforeFirstPage(); });
    // When the token could not be fetched the failure has been shown once; no page request.
    if (attached)
        m_table->query_page();
    guarded([&] { afterFirstPage(); });
    show_sort_indicator();
}

void TBrowserForm::show_sort_indicator()
{
    QHeaderView* header = grid->horizontalHeader();
    const int column = m_table->order_col;
    if (column < 0 || column >= grid->columnCount()) {
        header->setSortIndicatorShown(false);
        return;
    }
    const bool descending = m_table->order_dir.trimmed().compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
}

void TBrowserForm::btn3Click()
{
    m_table->pageno = 1;
    m_table->query_page();
}

void TBrowserForm::btn4Click()
{
    if (m_table->pageno > 1) {
        --m_table->pageno;
        m_table->query_page();
    }
}

void TBrowserForm::btn5Click()
{
    if (m_table->pageno < m_table->pagecount) {
        ++m_table->pageno;
        m_table->query_page();
    }
}

void TBrowserForm::btn10Click()
{
    m_table->pageno = m_table->pagecount;
    m_table->query_page();
}

void TBrowserForm::btn1Click()
{
    guarded([&] {
        m_table->set_filter(ComboBox1->currentIndex(), ComboBox2->currentText(), Edit1->text());
        // set_filter re-attaches the grid at the design widths: keep them fitted to the grid.
        gridResize();
        m_table->pageno = 1;
        m_table->query_page();
    });
    show_sort_indicator();
}

void TBrowserForm::btn7Click()
{
    close();
}

void TBrowserForm::gridHeaderClick(int column)
{
    // The header flips its indicator on every click; it always shows the table's order.
    if (column >= 0 && column != m_table->order_col) {
        m_table->order_col = column;
        m_table->query_page();
    }
    show_sort_indicator();
}

void TBrowserForm::gridResize()
{
    m_table->fit_columns();
}

int TBrowserForm::doubleClickColumn() const
{
    return m_options.filterBar ? ComboBox1->currentIndex() : -1;
}

void TBrowserForm::gridDblClick()
{
    const int row = grid->currentRow();
    const int column = doubleClickColumn();
    if (row < 0 || column < 0 || column >= grid->columnCount())
        return;
    const QTableWidgetItem* item = grid->item(row, column);
    Edit1->setText(item ? item->text() : QString());
}

bool TBrowserForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid && event->type() == QEvent::Resize)
        gridResize();
    // Enter in the filter value runs "查询", once, whatever button the window makes its default.
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_options.filterBar) {
            btn1Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- delete and report

bool TBrowserForm::confirm_delete(const QString& text)
{
    return prompt::confirm(this, text, QStringLiteral("确认删除当前的记录"), prompt::Icon::Information, true);
}

bool TBrowserForm::delete_with_confirmation(const QString& text)
{
    if (!confirm_delete(text))
        return false;
    bool done = false;
    guarded([&] { done = m_table->delete_row(); });
    return done;
}

bool TBrowserForm::delete_selected_with_confirmation(int column, const QString& label)
{
    if (grid->selectionModel()->selectedRows().size() != 1)
        return false;
    const QString text = cell_text(grid->currentRow(), column).trimmed();
    if (text.isEmpty())
        return false;
    return delete_with_confirmation(label + text);
}

QString TBrowserForm::cell_text(int row, int column) const
{
    const QTableWidgetItem* item = row >= 0 ? grid->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

void TBrowserForm::reportClick()
{
    if (m_options.reportFile.isEmpty())
        return;
    const QString path = report_path();
    const QString dir = QFileInfo(path).absolutePath();
    // The folder is made when it is missing, so a fresh installation can print at once.
    if (!QDir().mkpath(dir)) {
        prompt::message(this, QStringLiteral("错误:无法创建目录 ") + QDir::toNativeSeparators(dir));
        return;
    }
    guarded([&] { beforeReport(dir + QLatin1Char('/')); });
    if (QFile::exists(path) && !QFile::remove(path)) {
        prompt::message(this, QStringLiteral("错误:无法删除 ") + QDir::toNativeSeparators(path));
        return;
    }
    guarded([&] { m_table->report(path); });
    // Opened even when the request failed: the viewer then reports the missing file,
    // and an older listing is never shown.
    open_report(path);
}

void TBrowserForm::open_report(const QString& path)
{
    // The window's own opener first (the default program, or the PDF launcher), then the PDF
    // launcher with its viewers; a listing is never written without the user learning where.
    OpenRequest launcher;
    launcher.program = settings().program_dir + QStringLiteral("public/pdfreader");
    launcher.arguments = QStringList{QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())};
    QList<OpenRequest> openers;
    if (m_options.opener == Opener::DefaultProgram) {
        OpenRequest r;
        r.url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        openers << r;
    }
    openers << launcher;
    open_in_turn(this, openers, path);
}
