#pragma once

#include "content/editor_dialog.h"

#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class Tfrm_notice;
}

/**
 * The notice editor ("发布通知"): title, the recipient box with the recipient selection, and the
 * service's editor page. "保存" checks the title, the recipients and the content and closes with
 * the result flag set.
 */
class Tfrm_notice : public EditorDialog
{
    Q_OBJECT
public:
    Tfrm_notice(QWidget* parent, const ServiceAccess& access, const ArticleEditorState& state);
    ~Tfrm_notice() override;

    QLineEdit* c_title = nullptr;
    QPlainTextEdit* c_user_List = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;

    void Button1Click();
    void Button2Click();
    void Button4Click();
    void Button5Click();

    /// The field checks of "保存": the first failing message, empty when they pass. The title
    /// travels as UTF-8; the recipient text as GBK, so a character GBK cannot hold is refused.
    static QString check_fields(const QString& title, const QString& recipients);

protected:
    void load_record() override;

private:
    std::unique_ptr<Ui::Tfrm_notice> ui;
};

/// The editor operations: show the editor modally and write the notice when it was saved.
/// 0 when the notice was saved and written. When the service refuses the notice or cannot be
/// reached, the operator is told and the editor opens again with what was written, so nothing
/// typed is lost; closing it without saving gives 1 (-1 after a transport error).
/// The editor page is the settings' url_edit.
int new_notice(QWidget* parent, const ServiceAccess& access);
int change_notice(QWidget* parent, const ServiceAccess& access, const QString& id, const QString& title,
                  const QString& content, const QString& recipients);
