/*
 * Gives amount boxes a validator that normalizes full-width input as it is typed, plus a red text
 * colour that is re-checked on every text change.
 */
#include "platform/decimal_box.h"

#include "platform/decimal_text.h"

#include <QLineEdit>
#include <QPalette>

QValidator::State DecimalValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos); // the replacements keep every character's position
    input = decimal_input_normalized(input);
    // Counted after normalization, so "１。５." becomes "1.5." and is refused for its two points.
    if (input.count(QLatin1Char('.')) > 1)
        return Invalid;
    return is_decimal_text(input) ? Acceptable : Intermediate;
}

void make_decimal_box(QLineEdit* box)
{
    box->setValidator(new DecimalValidator(box));
    const QPalette normal = box->palette();
    QPalette marked = normal;
    marked.setColor(QPalette::Text, QColor(0xc0, 0, 0));
    const auto mark = [box, normal, marked](const QString& text) {
        const bool wrong = !text.trimmed().isEmpty() && !is_decimal_text(text);
        box->setPalette(wrong ? marked : normal);
    };
    QObject::connect(box, &QLineEdit::textChanged, box, mark);
    mark(box->text());
}
