#include "controls/surface.h"

#include "controls/label.h"

#include <QMouseEvent>
#include <QPainter>

Surface::Surface(const QColor &background, QWidget *parent)
    : QWidget(parent), m_background(background)
{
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
    for (QWidget *control : std::as_const(m_textControls))
        if (control)
            keepTextReadable(control);
    update();
}

void Surface::keepTextReadable(QWidget *control)
{
    if (!m_textControls.contains(control))
        m_textControls.append(control);
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, m_background);
    control->setPalette(palette);
    // A label shows its plate only while it has text: an empty read-out leaves the picture.
    if (auto *label = qobject_cast<Label *>(control))
        label->setPlate(true);
    else
        control->setAutoFillBackground(true);
}

void Surface::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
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
