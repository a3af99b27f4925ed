/*
 * Computes the expected tone level, a sine's peak over the square root of 2, about -9.03 dB, and
 * reads the bars.
 */
#include "support/levels.h"

#include "controls/progress_bar.h"
#include "main_window/form1.h"

#include <cmath>

const double ToneDb = 20.0 * std::log10(0.5 / std::sqrt(2.0));

QList<int> levelBars(const Form1 &form)
{
    return {form.ProgressBar2->value(), form.ProgressBar3->value(), form.ProgressBar4->value(),
            form.ProgressBar5->value(), form.ProgressBar6->value()};
}
