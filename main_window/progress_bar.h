#pragma once

#include <QProgressBar>

// A progress bar whose value is a single-precision number; the bar draws its whole part.
class ProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    using QProgressBar::QProgressBar;

    float floatValue() const;
    // Refuses, and keeps the value it had, outside minimum() to maximum().
    bool setFloatValue(float value);

private:
    float m_value = 0.0f;
};
