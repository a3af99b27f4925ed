/*
 * Turns a left-button release inside the label into clicked(); releasing outside cancels it.
 */
#include "main_window/label.h"

#include <QMouseEvent>

void Label::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
