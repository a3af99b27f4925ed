#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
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
    // Keeps the box of a control that shows text in the surface's own colour, so that no
    // picture shows through behind its text and the text stays readable on every skin.
    void keepTextReadable(QWidget *control);

signals:
    // A pointer move over the surface itself, not over a control.
    void mouseMoved(Qt::MouseButtons buttons);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QColor m_background;
    QImage m_picture;
    QList<QPointer<QWidget>> m_textControls;
};
