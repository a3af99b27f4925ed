#pragma once

#include <QProgressBar>

// A progress bar whose value is a single-precision number; the bar draws its whole part.
// A segmented bar fills in blocks, a smooth one pixel by pixel. It draws itself, as a style
// sheet would draw it but at a fraction of the cost, since level bars repaint ten times a
// second.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

    float floatValue() const;
    // Refuses, and keeps the value it had, outside minimum() to maximum().
    bool setFloatValue(float value);

    bool segmented() const;
    void setSegmented(bool segmented);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintBlocks();
    void paintSmooth();
    QRect inside() const;
    int blocks() const;
    QRect blockStrip(int from, int to) const;

    float m_value = 0.0f;
    bool m_segmented = false;
};
