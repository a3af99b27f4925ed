/*
 * Paints a one-pixel outline and an optional fill from two stored colours. Each colour setter
 * stores its value and asks for a repaint, and the next paint event reads it.
 */
#include "controls/shape.h"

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

// The outline is one logical pixel wide and lies inside the shape's rectangle, so it is
// equally thick on every side at any scale.
void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_kind == Kind::Oval) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_border, 1.0));
        painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
        // The shorter side is the diameter, so a 30 by 20 widget shows a circle of 20 at its left
        // edge.
        const int side = qMin(width(), height());
        // A pen straddles its path, so the path moves in by half a pixel: with side 20 it runs
        // from 0.5 to 19.5 and the stroke stays within 0 to 20.
        painter.drawEllipse(QRectF(0, 0, side, side).adjusted(0.5, 0.5, -0.5, -0.5));
        return;
    }
    const QRect box = rect();
    if (m_fill.isValid())
        painter.fillRect(box.adjusted(1, 1, -1, -1), m_fill);
    painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), m_border);
    painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), m_border);
    painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), m_border);
    painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), m_border);
}
