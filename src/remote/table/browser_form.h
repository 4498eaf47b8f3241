#pragma once

#include "remote/table/tbl_query.h"
#include "remote/usegroup.h"

#include <QDialog>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace Ui {
class TBrowserForm;
}

/**
 * The window every service-table list shares: one page of a remote table in a grid, the
 * paging buttons with the page label, the filter bar, header-click sorting, proportional
 * column widths, double-click into the filter value, the size limit, the report to PDF and
 * the delete confirmation. A list window derives from it, names its table definition and
 * options, and adds its own controls into the side panel and the bottom button bar.
 */
class TBrowserForm : public QDialog
{
    Q_OBJECT
public:
    /// How a report file is opened.
    enum class Opener { PdfReader, DefaultProgram };

    struct Options
    {
        QString caption;
        QSize minimumSize{880, 400};
        bool filterBar = true;
        QString reportFile; ///< empty: no report button
        Opener opener = Opener::PdfReader;
        QString reportButtonName = QStringLiteral("btnReport");
        /// Modal windows are freed by their opener; the others free themselves when closed.
        bool modal = true;

        /// A window of its own beside the main window: not modal, no filter bar.
        static Options toolWindow(const QString& caption, QSize minimumSize = QSize(880, 400))
        {
            Options o;
            o.caption = caption;
            o.minimumSize = minimumSize;
            o.filterBar = false;
            o.modal = false;
            return o;
        }
    };

    /// What the report step asks the system to open (a program with arguments, or a URL).
    struct OpenRequest
    {
        QString program; ///< empty for the default program
        QStringList arguments;
        QUrl url; ///< the document for the default program
    };
    /// Replaces the launcher (tests record the request instead of starting a viewer);
    /// the hook returns whether the start succeeded. An empty function restores the real one.
    static void setOpenHook(std::function<bool(const OpenRequest&)> hook);

    /// Creates the window and its table: define_columns(table_name) runs here. settings is the
    /// program's live shared record (it must outlive the window); the table receives a copy of
    /// it whenever it is attached.
    TBrowserForm(std::unique_ptr<tbl_query> table, const QString& table_name, const Options& options,
                 const Tusegroup& settings, QWidget* parent = nullptr);
    ~TBrowserForm() override;

    tbl_query& table() const { return *m_table; }
    const Options& options() const { return m_options; }

    /// A copy of the shared settings the window was given (program_dir: the application's
    /// directory when the record names none).
    Tusegroup settings() const;
    /// program directory + "report/" + the window's report file.
    QString report_path() const;

    // Shared controls, by their form names.
    QTableWidget* grid = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    QPushButton* btn5 = nullptr;
    QPushButton* btn10 = nullptr;
    QPushButton* btn7 = nullptr;
    QPushButton* reportButton = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QWidget* filterBar = nullptr;
    /// Left of the grid; hidden until a window puts something into it.
    QWidget* sidePanel = nullptr;
    QVBoxLayout* sideLayout = nullptr;
    QHBoxLayout* topBar = nullptr;
    QHBoxLayout* bottomBar = nullptr;

    /// Adds a button to the left end of the bottom bar (after the ones added before).
    QPushButton* addButton(const QString& object_name, const QString& caption);
    /// The same for a button the window made itself (from its own form).
    QPushButton* addButton(QPushButton* button);
    /// Puts a widget into the side panel and shows the panel.
    void addSideWidget(QWidget* w);
    /// Sizes the window for its columns (and side panel) within the screen.
    void fit_initial_size();
    /// Shows the sort indicator on the header of the table's sort column (direction from order_dir).
    void show_sort_indicator();

    // Shared handlers.
    void FormShow();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn10Click();
    void btn1Click();
    void btn7Click();
    void gridHeaderClick(int column);
    void gridResize();
    void gridDblClick();
    void reportClick();

    /// The delete confirmation: "确认删除当前的记录", information icon, OK/Cancel, Cancel default.
    bool confirm_delete(const QString& text);
    /// Asks with the text and, on OK, deletes the selected row (the page reloads when confirmed).
    bool delete_with_confirmation(const QString& text);
    /// The same for the one selected row, asking with label + its text in column; nothing when
    /// not exactly one row is selected or that text is empty.
    bool delete_selected_with_confirmation(int column, const QString& label);

    /// The text of a grid cell; empty when the cell does not exist.
    QString cell_text(int row, int column) const;

    /// Runs a handler body, showing any failure as "错误:" + its text; the window stays open.
    void guarded(const std::function<void()>& body);

protected:
    /// The window's own preparations on show, before the first page is loaded.
    virtual void beforeFirstPage() {}
    /// ... and after it.
    virtual void afterFirstPage() {}
    /// The column whose cell a double-click copies into Edit1 (-1: none).
    virtual int doubleClickColumn() const;
    /// Extra files written before the PDF is requested (the kindergarten list adds its CSV).
    virtual void beforeReport(const QString& report_dir) { Q_UNUSED(report_dir); }

    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Opens a finished report file with the window's opener; when nothing can open it, says
    /// where the file was written and offers to open its folder.
    void open_report(const QString& path);

private:
    const Tusegroup& m_settings;
    std::unique_ptr<Ui::TBrowserForm> ui;
    std::unique_ptr<tbl_query> m_table;
    Options m_options;
    int m_bottomInsert = 0;
};
