/*
 * Keeps a fractional value beside the whole one the bar draws.
 */
#include "main_window/progress_bar.h"

float ProgressBar::floatValue() const
{
    return m_value;
}

bool ProgressBar::setFloatValue(float value)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(value >= minimum() && value <= maximum()))
        return false;
    m_value = value;
    setValue(static_cast<int>(value));
    return true;
}
