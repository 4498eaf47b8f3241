#pragma once

#include <QString>

class QNetworkCookie;
class QSettings;

/**
 * The rules the embedded editor windows share that need no widgets: the page address, the
 * ready signal, the cookie text, the save and clean-up rules, the texts GBK cannot carry and
 * the browser-emulation entry.
 */
namespace editor_rules {

/// The editor or view address: url + "?unitid=" + unit id, or url + "?" + query + "&unitid=" + unit id.
QString editor_address(const QString& url, const QString& query, const QString& unit_id);

/// True for a navigation that is the page's ready signal (its address contains "action_load_ok").
bool is_ready_signal(const QString& address);

/// The cookie as the browser receives it and cookie_list keeps it: name "=" value "; " expiry
/// (the expiry empty for a cookie that ends with the session).
QString cookie_text(const QNetworkCookie& cookie);

/// The save rule: the editor's HTML is accepted when its GBK form is longer than 7 bytes.
bool content_accepted(const QString& html);

/// The clean-up rule of the close handler: a new record, not saved, whose HTML holds an image.
bool should_delete_uploads(int result_flag, const QString& html, const QString& record_id);

/// The first character (one code point) of the text that GBK cannot hold; empty when none.
QString first_non_gbk(const QString& text);

/// The refusal of a plain-text field sent as GBK: names the first character GBK cannot hold;
/// empty when every character can be sent.
QString gbk_refusal(const QString& field_caption, const QString& text);

/// HTML whose characters GBK cannot hold are written as character references (&#NNN;), so
/// that the GBK request carries them unchanged.
QString with_char_refs(const QString& html);

/// Writes the program's entry (value 0) under the emulation key unless an entry of that name
/// exists; never changes an existing one. Always true.
bool set_browser_emulation(QSettings& key, const QString& exe_name);

} // namespace editor_rules
