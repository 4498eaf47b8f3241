/*
 * Runs the recipient selection dialog. On first show the trees are filled once from the local code
 * tables. Units are fetched from the service when a node of the right depth is selected or opened.
 * Each tab's button turns that tab's ticks into a Selection. close_with refuses a selection naming
 * a comma-holding name; otherwise it stores kind and text in result, which choose_recipients
 * returns after the modal run.
 */
#include "content/tform23.h"

#include "content/notice_actions.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_tform23.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Builds a checkable, unticked node. loadsUnits marks the nodes whose children load_units fetches,
// so they show an arrow while still childless.
QTreeWidgetItem* checkItem(const QString& name, bool loadsUnits = false)
{
    auto* item = new QTreeWidgetItem(QStringList{name});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    // A node whose units come from the service shows that it can be opened before it is.
    if (loadsUnits)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

bool ticked(const QTreeWidgetItem* item)
{
    return item->checkState(0) == Qt::Checked;
}

// Returns the direct children of a node as units, with name and tick, in tree order.
QList<recipient_list::Unit> unitsOf(const QTreeWidgetItem* parent)
{
    QList<recipient_list::Unit> units;
    for (int i = 0; i < parent->childCount(); ++i)
        units << recipient_list::Unit{parent->child(i)->text(0), ticked(parent->child(i))};
    return units;
}

} // namespace

TForm23::TForm23(QWidget* parent, const ServiceAccess& access, const QString& current_text)
    : QDialog(parent), currentText(current_text), m_access(access), ui(std::make_unique<Ui::TForm23>())
{
    ui->setupUi(this);
    PageControl1 = ui->PageControl1;
    RadioGroup1 = ui->RadioGroup1;
    tree = ui->tree;
    tree1 = ui->tree1;
    tree2 = ui->tree2;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    // One radio button is made per user class, in user_classes order, and the first is checked.
    for (const QString& c : recipient_list::user_classes()) {
        auto* r = new QRadioButton(c, RadioGroup1);
        RadioGroup1->layout()->addWidget(r);
        radioItems << r;
    }
    radioItems.first()->setChecked(true);
    PageControl1->setCurrentIndex(0);

    // All three trees share the handlers; each lambda passes its own tree so the handlers can tell
    // the management tree from the other two.
    for (QTreeWidget* t : {tree, tree1, tree2}) {
        connect(t, &QTreeWidget::itemSelectionChanged, this, [this, t] { treeChange(t); });
        // Opening a node by its arrow loads it as selecting it does.
        connect(t, &QTreeWidget::itemExpanded, this, [this, t](QTreeWidgetItem* item) { load_units(t, item); });
        connect(t, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { cascade(item); });
    }
    connect(Button1, &QPushButton::clicked, this, &TForm23::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm23::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm23::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm23::Button4Click);
}

TForm23::~TForm23() = default;

void TForm23::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show the program itself causes fills the trees, so showing the dialog again
    // does not add the cities twice.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        FormShow();
    }
}

void TForm23::FormShow()
{
    try {
        fill_trees(m_access.db);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

void TForm23::fill_trees(const QSqlDatabase& db)
{
    const QList<recipient_list::City> cities = recipient_list::city_tree(db, true);
    for (QTreeWidget* t : {tree1, tree2}) {
        // Signals are blocked while the trees are built, so no handler runs for the new nodes.
        const QSignalBlocker block(t);
        for (const recipient_list::City& city : cities) {
            QTreeWidgetItem* node = checkItem(city.name);
            t->addTopLevelItem(node);
            for (const recipient_list::District& d : city.districts)
                node->addChild(checkItem(d.name, true));
        }
    }
    const QSignalBlocker block(tree);
    // The management tree reads the cities again without districts. Its cities are the nodes that
    // load units.
    for (const recipient_list::City& city : recipient_list::city_tree(db, false))
        tree->addTopLevelItem(checkItem(city.name, true));
}

void TForm23::cascade(QTreeWidgetItem* item)
{
    // The ticks reach one level down: a city ticks its districts (or units), a district its units.
    if (m_cascading)
        return;
    m_cascading = true;
    for (int i = 0; i < item->childCount(); ++i)
        item->child(i)->setCheckState(0, item->checkState(0));
    m_cascading = false;
}

void TForm23::treeChange(QTreeWidget* t)
{
    load_units(t, t->currentItem());
}

void TForm23::load_units(QTreeWidget* t, QTreeWidgetItem* node)
{
    if (!node || m_loading)
        return;
    const bool managers = t == tree;
    // Depth is counted from the top: a city is 0, a district 1, a unit 2. Only management cities
    // and the districts of the other trees load, and only while childless, so a loaded node asks
    // nothing again.
    const int level = node->parent() ? (node->parent()->parent() ? 2 : 1) : 0;
    if (level != (managers ? 0 : 1) || node->childCount() > 0)
        return;
    QStringList names;
    m_loading = true;
    try {
        HttpClient& client = m_access.http;
        Tusegroup& shared = m_access.settings;
        names = managers ? notice_actions::managers_of_city(client, shared, node->text(0))
                         : notice_actions::units_of_district(client, shared, node->parent()->text(0), node->text(0),
                                                             t == tree1 ? notice_actions::kSchools
                                                                        : notice_actions::kPersons);
    } catch (const std::exception& e) {
        // Nothing is added: the node stays unloaded and is asked again when selected again.
        m_loading = false;
        prompt::message(this, error_text(e));
        return;
    }
    m_loading = false;
    // New units take the node's tick. With signals blocked, neither cascade nor the expansion
    // below calls back into this method.
    const QSignalBlocker block(t);
    for (const QString& n : names) {
        QTreeWidgetItem* child = checkItem(n);
        child->setCheckState(0, node->checkState(0));
        node->addChild(child);
    }
    // An empty answer leaves the node childless, so it is asked again the next time it is selected
    // or opened.
    if (!names.isEmpty())
        node->setExpanded(true);
}

QList<recipient_list::City> TForm23::ticks_of(const QTreeWidget* t)
{
    QList<recipient_list::City> cities;
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* c = t->topLevelItem(i);
        recipient_list::City city{c->text(0), ticked(c), {}, {}};
        // The management tree is told apart by its object name from the form, and its units hang
        // directly under the city.
        if (t->objectName() == QLatin1String("tree")) {
            city.units = unitsOf(c);
        } else {
            for (int j = 0; j < c->childCount(); ++j)
                city.districts << recipient_list::District{c->child(j)->text(0), ticked(c->child(j)),
                                                           unitsOf(c->child(j))};
        }
        cities << city;
    }
    return cities;
}

void TForm23::close_with(const QString& kind, const recipient_list::Selection& s)
{
    // The dialog stays open on a refusal, so the name can be unticked and the choice confirmed
    // again.
    if (!s.unsendable.isEmpty()) {
        prompt::message(this, QStringLiteral("“") + s.unsendable +
                                  QStringLiteral("”中含有逗号,不能作为接收人。请在代码表中修改名称后再选择。"));
        return;
    }
    result = {kind, s.text};
    accept();
}

void TForm23::Button1Click()
{
    // The first class is kept only when no button is checked.
    QString chosen = recipient_list::user_classes().first();
    for (QRadioButton* r : radioItems)
        if (r->isChecked())
            chosen = r->text();
    close_with(QStringLiteral("0"), {recipient_list::class_text(chosen), {}});
}

void TForm23::Button2Click()
{
    close_with(QStringLiteral("1"), recipient_list::managers_selection(ticks_of(tree)));
}

void TForm23::Button3Click()
{
    close_with(QStringLiteral("2"), recipient_list::districts_selection(ticks_of(tree1), QStringLiteral("(UC)")));
}

void TForm23::Button4Click()
{
    close_with(QStringLiteral("3"), recipient_list::districts_selection(ticks_of(tree2), QStringLiteral("(PC)")));
}

RecipientChoice choose_recipients(QWidget* parent, const ServiceAccess& access, const QString& current_text)
{
    TForm23 dialog(parent, access, current_text);
    // Closing without a button leaves result at its default: an empty kind, which merge treats as
    // no change.
    dialog.exec();
    return dialog.result;
}
