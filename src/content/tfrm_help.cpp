/*
 * Tfrm_help is the modal article editor in one of two modes; Knowledge mode hides the category
 * label and box. FormShow fills the category box from help_class. load_record puts a stored or
 * refused article's texts back into the fields and the editor. Button1Click checks the fields and
 * takes the editor content before accept_record. The four public functions differ only in mode and
 * starting state. Each builds an EditorRun whose show runs this dialog and whose write posts the
 * article as a Help or Knowledge kind, and run_editor_until_written drives the two.
 */
#include "content/tfrm_help.h"

#include "content/editor_host.h"
#include "content/editor_rules.h"
#include "food/food_combo.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_tfrm_help.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

Tfrm_help::Tfrm_help(QWidget* parent, const ServiceAccess& access, Mode mode, const ArticleEditorState& s)
    : EditorDialog(parent, access, s), ui(std::make_unique<Ui::Tfrm_help>()), m_mode(mode)
{
    ui->setupUi(this);
    c_title = ui->c_title;
    c_cat = ui->c_cat;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    // A fixed-size dialog: no maximize button, and its size is frozen at the designer size.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    if (mode == Mode::Knowledge) {
        ui->Label2->hide();
        c_cat->hide();
        // With the category hidden, the title field gets a fixed width of 787 pixels.
        c_title->setFixedWidth(787);
    }
    attach_editor(ui->browserHost);
    connect(Button1, &QPushButton::clicked, this, &Tfrm_help::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_help::Button2Click);
}

Tfrm_help::~Tfrm_help() = default;

void Tfrm_help::FormShow()
{
    // The base show step runs first, then the categories are loaded. A failing query is reported
    // to the operator and the dialog stays open.
    EditorDialog::FormShow();
    try {
        QSqlQuery q(m_access.db);
        fill_combo_from_table(c_cat, QStringLiteral("help_class"), QStringLiteral("id"), QStringLiteral("name"), q);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

void Tfrm_help::load_record()
{
    // A stored article, or a new one opened again after its write failed.
    if (state.has_texts()) {
        c_title->setText(state.title);
        // A category no longer in the list leaves the box without selection and empty.
        const int i = c_cat->findText(state.category, Qt::MatchExactly);
        c_cat->setCurrentIndex(i);
        if (i < 0)
            c_cat->setEditText(QString());
        try {
            // A failure to write the content is only reported; the title and category already set
            // stay in place.
            host->write_editor_content(state.content);
        } catch (const std::exception& e) {
            prompt::message(this, QStringLiteral("错误:") + error_text(e));
        }
    }
}

QString Tfrm_help::check_fields(Mode mode, const QString& title, const QString& category)
{
    // Checks run in a fixed order and the first failure wins. For example, in Help mode with an
    // empty title and an empty category, only the title message is returned.
    if (title.isEmpty())
        return QStringLiteral("题目必须输入");
    if (mode == Mode::Help && category.isEmpty())
        return QStringLiteral("分类必须输入");
    // The request carries these texts as GBK: a character GBK cannot hold is refused, never
    // replaced silently.
    QString refusal = editor_rules::gbk_refusal(QStringLiteral("标题"), title);
    // The category's GBK check runs only when the title passed its own, and only in Help mode.
    if (refusal.isEmpty() && mode == Mode::Help)
        refusal = editor_rules::gbk_refusal(QStringLiteral("分类"), category);
    return refusal;
}

void Tfrm_help::Button1Click()
{
    state.title = c_title->text();
    state.category = c_cat->currentText();
    // In Knowledge mode an empty category is passed, so the hidden box can never fail the check.
    const QString failed = check_fields(m_mode, state.title, m_mode == Mode::Help ? state.category : QString());
    if (!failed.isEmpty()) {
        prompt::message(this, failed);
        return;
    }
    // accept_record is reached only when take_content succeeds in reading the editor.
    if (take_content())
        accept_record();
}

void Tfrm_help::Button2Click()
{
    close();
}

namespace {

int run_editor(QWidget* parent, const ServiceAccess& access, Tfrm_help::Mode mode, ArticleEditorState initial)
{
    // Each run starts with the editor page from the settings, whatever the caller's state held.
    initial.editor_url = access.settings.url_edit;
    EditorRun run;
    // Both lambdas capture access by reference. This holds because run_editor_until_written
    // returns before run_editor does.
    run.show = [parent, &access, mode](const ArticleEditorState& s) {
        return run_editor_dialog<Tfrm_help>(parent, access, mode, s);
    };
    run.write = [&access, mode](const ArticleEditorState& s) {
        // The mode picks the article kind. The category is sent as the state holds it, so it is
        // empty for knowledge articles.
        return article_actions::post_article(access.http, access.settings,
                                             mode == Tfrm_help::Mode::Help ? article_actions::Kind::Help
                                                                           : article_actions::Kind::Knowledge,
                                             article_actions::Article{s.record_id, s.title, s.category, s.content});
    };
    run.refused = QStringLiteral("无法保存文章: ");
    return run_editor_until_written(parent, initial, run);
}

} // namespace

int new_help_article(QWidget* parent, const ServiceAccess& access)
{
    return run_editor(parent, access, Tfrm_help::Mode::Help, ArticleEditorState{});
}

int change_help_article(QWidget* parent, const ServiceAccess& access, const QString& id, const QString& title,
                        const QString& category, const QString& content)
{
    // The id, title, category and content fill the third to sixth members in order; the other
    // members stay empty or zero.
    return run_editor(parent, access, Tfrm_help::Mode::Help,
                      ArticleEditorState{{}, {}, id, title, category, content, 0, {}});
}

int new_knowledge_article(QWidget* parent, const ServiceAccess& access)
{
    return run_editor(parent, access, Tfrm_help::Mode::Knowledge, ArticleEditorState{});
}

int change_knowledge_article(QWidget* parent, const ServiceAccess& access, const QString& id, const QString& title,
                             const QString& content)
{
    return run_editor(parent, access, Tfrm_help::Mode::Knowledge,
                      ArticleEditorState{{}, {}, id, title, {}, content, 0, {}});
}
