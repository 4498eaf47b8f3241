#pragma once

#include <QValidator>

class QLineEdit;

/**
 * The one validator of every box where an amount is typed (weights, nutrient values): digits
 * and one decimal point, full-width forms taken as their ASCII forms. A second decimal point is
 * refused at once; any other text is kept as typed (so that "1,5a" never turns into 15) and
 * counts as not acceptable, to be refused with a message when the box is confirmed.
 */
class DecimalValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

/// Makes the line edit an amount box: the DecimalValidator, and a text that is no number drawn
/// in red while it stands there.
void make_decimal_box(QLineEdit* box);
