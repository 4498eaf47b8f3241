#pragma once

#include "content/article_actions.h"
#include "content/editor_dialog.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class Tfrm_help;
}

/**
 * The article editor ("帮助中心"): title, help category (help mode only) and the service's
 * editor page in an embedded browser. "保存" checks the fields and the content and closes with
 * the result flag set; closing in any way reads the editor once more and discards the images
 * uploaded for a new article that was not saved.
 */
class Tfrm_help : public EditorDialog
{
    Q_OBJECT
public:
    enum class Mode { Help, Knowledge };

    Tfrm_help(QWidget* parent, const ServiceAccess& access, Mode mode, const ArticleEditorState& state);
    ~Tfrm_help() override;

    Mode mode() const { return m_mode; }

    QLineEdit* c_title = nullptr;
    QComboBox* c_cat = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    void Button1Click();
    void Button2Click();

    /// The field checks of "保存": the first failing message, empty when they pass.
    static QString check_fields(Mode mode, const QString& title, const QString& category);

protected:
    void FormShow() override;
    void load_record() override;

private:
    std::unique_ptr<Ui::Tfrm_help> ui;
    Mode m_mode;
};

/// The editor operations: create the editor, show it modally, publish when it was saved.
/// 0 when the article was saved and written. When the service refuses the article or cannot
/// be reached, the operator is told and the editor opens again with what was written
/// (run_editor_until_written); closing it without saving gives 1 (-1 after a transport error).
/// The editor page is the settings' url_edit.
int new_help_article(QWidget* parent, const ServiceAccess& access);
int change_help_article(QWidget* parent, const ServiceAccess& access, const QString& id, const QString& title,
                        const QString& category, const QString& content);
int new_knowledge_article(QWidget* parent, const ServiceAccess& access);
int change_knowledge_article(QWidget* parent, const ServiceAccess& access, const QString& id, const QString& title,
                             const QString& content);
