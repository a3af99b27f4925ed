/*
 * Draws the text in a font fitted to the part of the label inside its parent, and reports clicks.
 * The fit is worked out afresh at each paint, so no stored size can go stale.
 */
#include "controls/label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

QFont Label::shownFont() const
{
    QFont font = this->font();
    const QRect box = visibleBox();
    while (font.pointSizeF() > 6) {
        const QSize needed = QFontMetrics(font).size(Qt::TextSingleLine, text());
        if (needed.width() <= box.width() && needed.height() <= box.height())
            break;
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

QRect Label::visibleBox() const
{
    QRect box = contentsRect();
    // The parent's area in the label's own coordinates: a label at x 100 in a parent 120 wide
    // keeps its first 20 pixels.
    if (const QWidget *parent = parentWidget())
        box &= QRect(mapFromParent(QPoint(0, 0)), parent->size());
    return box;
}

void Label::setPlate(bool shown)
{
    m_plate = shown;
    update();
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_plate && !text().isEmpty())
        painter.fillRect(rect(), palette().window());
    painter.setFont(shownFont());
    style()->drawItemText(&painter, visibleBox(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), text(), foregroundRole());
}

void Label::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the label cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
