/*
 * Adds the cost and allergen views and the purchase-list and Excel actions of a menu to existing
 * screens. The cost page builds a tree of day, slot and dish items from the menu's cost lines.
 * Each dish item records the range of its lines so its ingredient rows are made only when it is
 * opened. The allergen page fills a slot-by-day grid and a dish-by-group matrix. DesignerExtras
 * and attach_menu_list_extras find controls of an existing form by object name and add their
 * widgets only where those controls exist.
 */
#include "menu/menu_feature_pages.h"

#include "menu/menu_report_preview.h"
#include "menu/menu_workbook.h"
#include "menu/purchase_list.h"
#include "menu/purchase_report.h"
#include "menu/served_slots.h"
#include "platform/guarded.h"
#include "platform/money.h"
#include "platform/prompt.h"
#include "platform/report.h"
#include "platform/sql_error.h"
#include "ui_menu_allergen_page.h"
#include "ui_menu_cost_page.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Text colour of every cell that reports a missing price.
const QColor kUnknown(0xc0, 0x00, 0x00);
// Item data roles on dish items: the index of the dish's first line in m_cost.lines and its number
// of lines, read back by showLines.
constexpr int kFirstLine = Qt::UserRole + 1;
constexpr int kLineCount = Qt::UserRole + 2;

// grams_e4 is grams times 10^4, printed with four places and then stripped of trailing zeros and a
// bare dot. E.g. 12500 gives "1.2500", which becomes "1.25"; 1000000 gives "100.0000", which
// becomes "100", and stops once the dot is gone.
QString weight_text(qint64 grams_e4)
{
    QString t = QString::number(double(grams_e4) / 1e4, 'f', 4);
    while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.'))))
        t.chop(1);
    return t;
}

// Columns are name, an empty weight column, cost, and the count of unpriced ingredients, which is
// red when non-zero.
QTreeWidgetItem* costItem(QTreeWidgetItem* parent, const QString& name, const CostSum& sum)
{
    auto* item =
        new QTreeWidgetItem(parent, {name, QString(), money::format_fen(sum.cost),
                                     sum.unpriced ? QStringLiteral("%1项无价格").arg(sum.unpriced) : QString()});
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    if (sum.unpriced)
        item->setForeground(3, kUnknown);
    return item;
}

} // namespace

MenuCostPage::MenuCostPage(const QSqlDatabase& db, qint64 sid, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MenuCostPage>()), m_db(db), m_sid(sid)
{
    ui->setupUi(this);
    ui->costTree->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    // Ingredient rows are created lazily, at the moment a dish is expanded.
    connect(ui->costTree, &QTreeWidget::itemExpanded, this, &MenuCostPage::showLines);
}

void MenuCostPage::showLines(QTreeWidgetItem* dish)
{
    // Skips dishes already filled and items without a first-line index, which covers the day and
    // slot items.
    if (dish->childCount() > 0 || !dish->data(0, kFirstLine).isValid())
        return;
    const int first = dish->data(0, kFirstLine).toInt();
    const int count = dish->data(0, kLineCount).toInt();
    // Also stops at the end of m_cost.lines, so a range never reads past the list.
    for (int i = first; i < first + count && i < m_cost.lines.size(); ++i) {
        const CostLine& l = m_cost.lines[i];
        auto* item = new QTreeWidgetItem(
            dish,
            {l.row.food, weight_text(l.row.grams_e4), l.price ? money::format_fen(l.cost) : QStringLiteral("无价格"),
             l.price ? price_source_text(*l.price) : QStringLiteral("价格模板中无此食材的价格")});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        if (!l.price) {
            item->setForeground(2, kUnknown);
            item->setForeground(3, kUnknown);
        }
    }
}

MenuCostPage::~MenuCostPage() = default;

void MenuCostPage::reload()
{
    // On a database error the tree keeps its previous contents.
    if (!guarded(this, [&] { m_cost = menu_cost(m_db, m_sid); }))
        return;
    QTreeWidget* tree = ui->costTree;
    tree->setUpdatesEnabled(false);
    tree->clear();
    QTreeWidgetItem* day = nullptr;
    QTreeWidgetItem* slot = nullptr;
    QTreeWidgetItem* dish = nullptr;
    int d = 0;
    int line = 0;
    qsizetype dishIndex = 0;
    // Lines are grouped by runs. A change of weekday starts a new day item and a change of slot
    // text a new slot item, each clearing the level below it. A change of BH starts a new dish
    // item.
    for (const CostLine& l : m_cost.lines) {
        const MenuRow& r = l.row;
        if (!day || r.weekday != d) {
            d = r.weekday;
            // Only weekdays 1 to 5 have a day sum; any other weekday is shown with an empty sum.
            day = costItem(tree->invisibleRootItem(), weekday_name(d), d >= 1 && d <= 5 ? m_cost.days[d] : CostSum{});
            slot = nullptr;
        }
        if (!slot || slot->data(0, Qt::UserRole).toString() != r.slot) {
            slot = costItem(day, r.slot, m_cost.slot(d, r.slot));
            slot->setData(0, Qt::UserRole, r.slot);
            dish = nullptr;
        }
        if (!dish || dish->data(0, Qt::UserRole).toLongLong() != r.BH) {
            // Dishes come in the order of the lines; dishes without ingredients have no line.
            while (dishIndex < m_cost.dishes.size() &&
                   !(m_cost.dishes[dishIndex].weekday == d && m_cost.dishes[dishIndex].slot == r.slot &&
                     m_cost.dishes[dishIndex].BH == r.BH))
                ++dishIndex;
            // dishIndex only moves forward. When no dish matches, it stays at the end of the list,
            // and this dish and all later ones get an empty sum.
            dish = costItem(slot, r.dish, dishIndex < m_cost.dishes.size() ? m_cost.dishes[dishIndex].sum : CostSum{});
            dish->setData(0, Qt::UserRole, r.BH);
            // The ingredient rows are made when the dish is opened.
            dish->setData(0, kFirstLine, line);
            dish->setData(0, kLineCount, 0);
            // Forces the expand arrow, because the dish has no children until showLines makes
            // them.
            dish->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        // E.g. a dish whose lines are 4, 5 and 6 ends with first 4 and count 3.
        dish->setData(0, kLineCount, dish->data(0, kLineCount).toInt() + 1);
        ++line;
    }
    // Opens days and slots but leaves dishes closed, so ingredient rows are built only on demand.
    tree->expandToDepth(1);
    tree->resizeColumnToContents(0);
    // Never narrower than a dish name of ten characters at the dishes' depth, so that an empty
    // week (or one of short names) leaves room for the dishes to come.
    const int nameWidth = tree->fontMetrics().horizontalAdvance(QString(10, QChar(0x83dc))) + 3 * tree->indentation() +
                          tree->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, tree) * 2;
    if (tree->columnWidth(0) < nameWidth)
        tree->setColumnWidth(0, nameWidth);
    tree->resizeColumnToContents(1);
    tree->resizeColumnToContents(2);
    tree->setUpdatesEnabled(true);
    QString summary = QStringLiteral("一周每人成本: <b>%1元</b>　日均(按5天): %2元")
                          .arg(money::format_fen(m_cost.week.cost), money::format_fen(m_cost.week.cost / 5));
    if (m_cost.week.unpriced > 0)
        summary += QStringLiteral("　<font color=\"#c00000\">%1 项食材无价格，未计入</font>").arg(m_cost.week.unpriced);
    ui->summary->setText(summary);
    QStringList names;
    for (const UnpricedFood& u : m_cost.unpricedFoods)
        names << QStringLiteral("%1(%2, %3项)").arg(u.name, u.foodid).arg(u.rows);
    ui->unpricedLabel->setText(names.isEmpty() ? QString()
                                               : QStringLiteral("无价格的食材: ") + names.join(QStringLiteral("、")));
}

MenuAllergenPage::MenuAllergenPage(const QSqlDatabase& db, qint64 sid, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MenuAllergenPage>()), m_db(db), m_sid(sid)
{
    ui->setupUi(this);
    QStringList days;
    for (int day = 1; day <= 5; ++day)
        days << weekday_name(day);
    ui->dayGrid->setColumnCount(5);
    ui->dayGrid->setHorizontalHeaderLabels(days);
    ui->dayGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Height fits the header plus seven rows of 26 pixels.
    ui->dayGrid->setFixedHeight(ui->dayGrid->horizontalHeader()->sizeHint().height() + 7 * 26);
    QStringList heads{QStringLiteral("星期"), QStringLiteral("餐次"), QStringLiteral("菜品")};
    // The allergen group columns follow the three fixed columns, in the order of group_names.
    heads << allergen::group_names();
    ui->matrix->setColumnCount(int(heads.size()));
    ui->matrix->setHorizontalHeaderLabels(heads);
    ui->matrix->verticalHeader()->setVisible(false);
}

MenuAllergenPage::~MenuAllergenPage() = default;

void MenuAllergenPage::reload()
{
    QStringList served;
    if (!guarded(this, [&] {
            served = served_slots(m_db, m_sid);
            m_allergens = week_allergens(m_db, m_sid);
        }))
        return;
    // Rows are the served slots and columns are Monday to Friday. Each cell uses the same groups
    // twice: the shorter form in the cell and the default form in the tooltip.
    ui->dayGrid->setRowCount(int(served.size()));
    ui->dayGrid->setVerticalHeaderLabels(served);
    for (int s = 0; s < served.size(); ++s)
        for (int day = 1; day <= 5; ++day) {
            const allergen::Groups g = m_allergens.slot(day, served[s]);
            auto* item = new QTableWidgetItem(allergen::names_of(g, QStringLiteral("、"), true));
            item->setToolTip(allergen::names_of(g));
            ui->dayGrid->setItem(s, day - 1, item);
        }
    ui->matrix->setUpdatesEnabled(false);
    ui->matrix->setRowCount(int(m_allergens.dishes.size()));
    for (int r = 0; r < m_allergens.dishes.size(); ++r) {
        const DishAllergens& d = m_allergens.dishes[r];
        ui->matrix->setItem(r, 0, new QTableWidgetItem(weekday_name(d.weekday)));
        ui->matrix->setItem(r, 1, new QTableWidgetItem(d.slot));
        ui->matrix->setItem(r, 2, new QTableWidgetItem(d.dish));
        // Bit g of groups marks group g. A bit also set in derivedOnly gets the hollow mark,
        // otherwise the filled one. The tooltip lists the foods behind that group.
        for (int g = 0; g < allergen::kGroupCount; ++g) {
            // Only the marked cells get an item; the others stay empty.
            if (!(d.groups & (1 << g))) {
                // Table rows are reused across reloads, so a mark left by an earlier reload is
                // removed here.
                delete ui->matrix->takeItem(r, 3 + g);
                continue;
            }
            auto* item = new QTableWidgetItem((d.derivedOnly & (1 << g)) ? QStringLiteral("○") : QStringLiteral("●"));
            item->setTextAlignment(Qt::AlignCenter);
            item->setToolTip(d.foods[g].join(QStringLiteral("、")));
            ui->matrix->setItem(r, 3 + g, item);
        }
    }
    // Sized once, not on every cell: the texts of the first three columns, the headings of the groups.
    for (int c = 0; c < 3; ++c)
        ui->matrix->resizeColumnToContents(c);
    // Group columns take their header's width rather than their contents.
    for (int c = 3; c < ui->matrix->columnCount(); ++c)
        ui->matrix->setColumnWidth(c, ui->matrix->horizontalHeader()->sectionSizeHint(c));
    ui->matrix->setUpdatesEnabled(true);
}

std::optional<int> ask_children(QWidget* parent, const QSqlDatabase& db)
{
    QString unit;
    QString initial;
    // If reading the unit or the last count fails, the question is never asked.
    if (!guarded(parent, [&] {
            unit = kindergarten_unit(db);
            if (const std::optional<int> last = last_children(db, unit))
                initial = QString::number(*last);
        }))
        return std::nullopt;
    for (;;) {
        const std::optional<QString> typed =
            prompt::input(parent, QStringLiteral("采购单"), QStringLiteral("幼儿人数:"), initial);
        // Cancelling returns nullopt.
        if (!typed)
            return std::nullopt;
        const std::optional<int> children = parse_children(*typed);
        if (!children) {
            prompt::message(parent, kChildrenInvalid, {}, prompt::Icon::Warning);
            // An invalid entry is shown as a warning and proposed again, so the user can correct
            // it.
            initial = *typed;
            continue;
        }
        // A failure is shown; the list is still right, only next time's proposal is lost.
        guarded(parent, [&] { remember_children(db, unit, *children); });
        return children;
    }
}

void show_purchase_list(QWidget* parent, const MenuContext& ctx, qint64 sid)
{
    const std::optional<int> children = ask_children(parent, ctx.db);
    if (!children)
        return;
    // When printing through the report template does not succeed, the in-program preview is shown
    // instead.
    if (!printreport(ctx.program_dir + QStringLiteral("report\\") + kPurchaseReportTemplate,
                     purchase_print_parameters(sid, *children), 1))
        show_purchase_preview(parent, ctx.db, sid, *children);
}

void export_menu_excel(QWidget* parent, const QSqlDatabase& db, qint64 sid, std::optional<int> children)
{
    // Asks only when the caller gave no count; cancelling there ends the export.
    if (!children)
        children = ask_children(parent, db);
    if (!children)
        return;
    const QString path = prompt::saveFile(parent, QStringLiteral("导出Excel"), QStringLiteral("Excel 工作簿 (*.xlsx)"),
                                          QStringLiteral("食谱%1.xlsx").arg(sid));
    if (path.isEmpty())
        return;
    QString error;
    // Two failure paths exist: database errors are shown by guarded and end the export, while a
    // write error comes back as text.
    if (!guarded(parent, [&] { error = write_menu_workbook(load_menu_workbook(db, sid, *children), path); }))
        return;
    if (!error.isEmpty())
        prompt::message(parent, QStringLiteral("无法写入文件: ") + path + QLatin1Char('\n') + error, {},
                        prompt::Icon::Warning);
    else
        prompt::message(parent, QStringLiteral("已导出: ") + path);
}

// Each addition happens only when its named control exists on the designer. Otherwise its pointers
// stay null, which dayChanged checks.
DesignerExtras::DesignerExtras(QWidget* designer, const MenuContext& ctx, qint64 sid)
    : QObject(designer), m_designer(designer), m_ctx(ctx), m_sid(sid)
{
    // Under the day comparison: the day's cost per child and its allergen groups per slot.
    if (auto* design = designer->findChild<QVBoxLayout*>(QStringLiteral("designLayout"))) {
        auto* row = new QHBoxLayout;
        dayCost = new QLabel(QStringLiteral("--"), designer);
        dayCost->setObjectName(QStringLiteral("dayCost"));
        dayAllergens = new QLabel(QStringLiteral("--"), designer);
        dayAllergens->setObjectName(QStringLiteral("dayAllergens"));
        row->addWidget(new QLabel(QStringLiteral("当日每人成本:"), designer));
        row->addWidget(dayCost);
        row->addSpacing(24);
        row->addWidget(new QLabel(QStringLiteral("当日过敏原:"), designer));
        row->addWidget(dayAllergens, 1);
        design->addLayout(row);
    }
    if (auto* pages = designer->findChild<QTabWidget*>(QStringLiteral("pgc1"))) {
        costPage = new MenuCostPage(ctx.db, sid, pages);
        costPage->setObjectName(QStringLiteral("tsCost"));
        allergenPage = new MenuAllergenPage(ctx.db, sid, pages);
        allergenPage->setObjectName(QStringLiteral("tsAllergens"));
        pages->addTab(costPage, QStringLiteral("成本"));
        pages->addTab(allergenPage, QStringLiteral("过敏原"));
        // Pages reload when their tab becomes current, not at construction.
        connect(pages, &QTabWidget::currentChanged, this, [this, pages] {
            if (pages->currentWidget() == costPage)
                costPage->reload();
            else if (pages->currentWidget() == allergenPage)
                allergenPage->reload();
        });
    }
    if (auto* head = designer->findChild<QHBoxLayout*>(QStringLiteral("headLayout"))) {
        btnPurchase = new QPushButton(QStringLiteral("采购单"), designer);
        btnPurchase->setObjectName(QStringLiteral("btnPurchase"));
        btnExcel = new QPushButton(QStringLiteral("导出Excel"), designer);
        btnExcel->setObjectName(QStringLiteral("btnExcel"));
        for (QPushButton* b : {btnPurchase, btnExcel}) {
            b->setAutoDefault(false);
            head->addWidget(b);
        }
        // The buttons act on the sid fixed at construction.
        connect(btnPurchase, &QPushButton::clicked, this, [this] { show_purchase_list(m_designer, m_ctx, m_sid); });
        connect(btnExcel, &QPushButton::clicked, this, [this] { export_menu_excel(m_designer, m_ctx.db, m_sid); });
    }
}

void DesignerExtras::dayChanged(int weekday)
{
    // Does nothing when the designer had no place for the day row.
    if (!dayCost)
        return;
    try {
        const QList<MenuRow> rows = load_menu_rows(m_ctx.db, m_sid, weekday);
        // Rows and prices are read for that one weekday only.
        const MenuCost cost = compute_cost(rows, load_prices(m_ctx.db, m_sid, weekday));
        dayCost->setText(weekday >= 1 && weekday <= 5 ? cost_text(cost.days[weekday]) : QStringLiteral("--"));
        const WeekAllergens a = compute_week_allergens(rows);
        QStringList parts;
        // Lists only served slots that have at least one group; with none, the label shows "无".
        for (const QString& slot : served_slots(m_ctx.db, m_sid))
            if (const allergen::Groups g = a.slot(weekday, slot))
                parts << slot + QStringLiteral(": ") + allergen::names_of(g, QStringLiteral("、"), true);
        dayAllergens->setText(parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral("　|　")));
        dayAllergens->setToolTip(weekday >= 1 && weekday <= 5 ? allergen::names_of(a.days[weekday]) : QString());
    } catch (const SqlError& e) {
        dayCost->setText(QStringLiteral("错误:") + e.text());
    }
}

void attach_menu_list_extras(QWidget* list, const MenuContext& ctx, std::function<qint64()> current_sid)
{
    auto* buttons = list->findChild<QHBoxLayout*>(QStringLiteral("buttonLayout"));
    if (!buttons)
        return;
    auto* purchase = new QPushButton(QStringLiteral("采购单"), list);
    purchase->setObjectName(QStringLiteral("bt_purchase"));
    auto* excel = new QPushButton(QStringLiteral("导出Excel"), list);
    excel->setObjectName(QStringLiteral("bt_excel"));
    // Beside "食谱打印", the other outputs of a menu.
    QWidget* print = list->findChild<QWidget*>(QStringLiteral("btn_print_or_show"));
    // Inserts after the print button, or at the end of the row when it is absent.
    const int at = print ? buttons->indexOf(print) + 1 : buttons->count();
    for (QPushButton* b : {purchase, excel})
        b->setAutoDefault(false);
    // Both inserts use the same index, so purchase ends up before excel.
    buttons->insertWidget(at, excel);
    buttons->insertWidget(at, purchase);
    QObject::connect(purchase, &QPushButton::clicked, list, [list, ctx, current_sid] {
        // A zero sid from current_sid does nothing.
        if (const qint64 sid = current_sid())
            show_purchase_list(list, ctx, sid);
    });
    QObject::connect(excel, &QPushButton::clicked, list, [list, ctx, current_sid] {
        if (const qint64 sid = current_sid())
            export_menu_excel(list, ctx.db, sid);
    });
}
