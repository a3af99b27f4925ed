/*
 * Paints a bordered rectangle or circle that lets mouse events through to what lies beneath; the
 * colour setters schedule a repaint.
 */
#include "main_window/shape.h"

#include <QPainter>

Shape::Shape(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

Shape::Kind Shape::kind() const
{
    return m_kind;
}

QColor Shape::borderColor() const
{
    return m_border;
}

void Shape::setBorderColor(const QColor &color)
{
    m_border = color;
    update();
}

QColor Shape::fillColor() const
{
    return m_fill;
}

void Shape::setFillColor(const QColor &color)
{
    m_fill = color;
    update();
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_border);
    painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
    // The one-pixel outline reaches one pixel past the rectangle's size: a widget 100 wide needs a
    // box of 99 to keep its right edge visible.
    const QRect box = rect().adjusted(0, 0, -1, -1);
    if (m_kind == Kind::Oval) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The shorter side sets the diameter, so an oval is a circle at the top-left.
        const int side = qMin(box.width(), box.height());
        painter.drawEllipse(QRect(box.topLeft(), QSize(side, side)));
    } else {
        painter.drawRect(box);
    }
}
