#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

// The inside area of a window: its background colour with the background picture drawn at
// the top-left, one picture pixel to one screen pixel, behind the controls.
class Surface : public QWidget
{
    Q_OBJECT

public:
    Surface(const QColor &background, QWidget *parent = nullptr);

    QImage picture() const;
    void setPicture(const QImage &picture);
    void setBackground(const QColor &background);

signals:
    // A pointer move over the surface itself, not over a control.
    void mouseMoved(Qt::MouseButtons buttons);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QColor m_background;
    QImage m_picture;
};
