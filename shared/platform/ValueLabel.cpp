/*
 * Measures the size hint with a wide sample text, puts the text back, and fixes the size to the
 * larger of the two hints.
 */
#include "ValueLabel.h"

#include <QLabel>

void FixValueLabel(QLabel* label)
{
    const QString shown = label->text();
    label->setText(QStringLiteral("-000000.000"));
    const QSize room = label->sizeHint();
    label->setText(shown);
    label->setFixedSize(room.expandedTo(label->sizeHint()));
    label->setAutoFillBackground(true);
    label->setTextFormat(Qt::PlainText);
}
