#pragma once

#include "remote/http_client.h"
#include "remote/usegroup.h"

#include <QString>

class QSqlQuery;

/**
 * Helpers of the service's request conventions: the request token, reading tagged values
 * out of reply texts, writing query rows as JSON, and the message of a MySQL SQLSTATE code.
 */

/// GET of settings.url_gettoken; the integer of the reply plus the client offset, as decimal text.
/// Throws RemoteError on a failed request or when the body is not an integer.
QString get_token(HttpClient& client, const Tusegroup& settings);

/// The token text for a seed (the integer the service returned) and the client offset.
/// Throws RemoteError when the seed is not an integer.
QString token_from_seed(const QString& seed, qint64 offset);

/// The trimmed text between the first "<name>" and the first "</name>" (tag names compare
/// without regard to the case of A to Z); empty when either is missing or the close tag comes first.
QString extract_tag(const QString& text, const QString& name);

/// The rows of an executed select as a JSON array of objects with string members, in the
/// query's field order; empty text (not "[]") for an inactive query or no rows. The query is
/// left after its last row.
QString rows_to_json(QSqlQuery& query);

/// A text written as a JSON string literal (with the double quotes).
QString json_quote(const QString& text);

/// The display text of a field value as rows_to_json writes it (dates "yyyy-MM-dd",
/// date-times "yyyy-MM-dd hh:mm:ss", NULL as empty text).
QString display_text(const QVariant& value);

/// The user message of the SQLSTATE code of an "ERR_" reply; empty for codes without one.
QString mysqlerrstr(const QString& code);
