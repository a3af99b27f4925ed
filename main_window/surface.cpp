/*
 * Paints a colour with a picture over it, and passes on pointer moves that no child widget covers.
 */
#include "main_window/surface.h"

#include <QMouseEvent>
#include <QPainter>

Surface::Surface(const QColor &background, QWidget *parent)
    : QWidget(parent), m_background(background)
{
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
}

QImage Surface::picture() const
{
    return m_picture;
}

void Surface::setPicture(const QImage &picture)
{
    m_picture = picture;
    update();
}

void Surface::setBackground(const QColor &background)
{
    m_background = background;
    update();
}

void Surface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Only the exposed part is filled, and the colour stays visible wherever the picture is
    // transparent or does not reach.
    painter.fillRect(event->rect(), m_background);
    if (!m_picture.isNull())
        painter.drawImage(QPoint(0, 0), m_picture);
}

void Surface::mouseMoveEvent(QMouseEvent *event)
{
    // Moves that a control let through to us belong to that control, not to the window.
    if (!childAt(event->position().toPoint()))
        emit mouseMoved(event->buttons());
    QWidget::mouseMoveEvent(event);
}
