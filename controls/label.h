#pragma once

#include <QLabel>

// A label that can be clicked like a button. Its text is always shown whole: where the
// desktop's font is wider than the label's box was measured for, a smaller size of the same
// font is taken, down to 6 points.
class Label : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The font the text is drawn in: the label's own, or a smaller size of it that fits.
    QFont shownFont() const;
    // A plate in the palette's window colour behind the text, so a picture behind the label
    // cannot make it unreadable; an empty label shows no plate.
    void setPlate(bool shown);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The part of the label its window shows: a label may stand partly past the window's edge.
    QRect visibleBox() const;

    bool m_plate = false;
};
