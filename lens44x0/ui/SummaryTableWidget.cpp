/*
 * Reroutes each mouse move to a signal and skips the base class's selection handling.
 */
#include "SummaryTableWidget.h"

SummaryTableWidget::SummaryTableWidget(QWidget* parent) : QTableWidget(parent) {}

void SummaryTableWidget::mouseMoveEvent(QMouseEvent* event)
{
    emit GotMouseMoveEvent(event);
}
