#include "main_window/form1.h"

#include "controls/progress_bar.h"
#include "controls/timer.h"
#include "controls/units.h"

#include <QSlider>

void Form1::Timer1_Timer()
{
    MediaEngine &m = engine();

    // The thumb follows the engine in whole seconds, except while the user holds it. A
    // position beyond the slider's range is refused and the thumb stays where it is.
    if (const std::optional<double> position = m.CurrentPosition(); position && !Slider1->isSliderDown()) {
        const std::optional<int> seconds = roundHalfEven(*position);
        if (seconds && *seconds >= Slider1->minimum() && *seconds <= Slider1->maximum())
            Slider1->setValue(*seconds);
    }

    // The tooltip tells where the thumb is; this runs every 10 ms, so the text is only
    // rebuilt when the thumb has moved.
    const int shown = Slider1->value();
    if (m_tooltipValue != shown) {
        Slider1->setToolTip(QString::number(shown));
        m_tooltipValue = shown;
    }

    const std::optional<double> position = m.CurrentPosition();
    if (position)
        ProgressBar1->setFloatValue(static_cast<float>(*position));
    paceTimer1(position);
}

void Form1::Slider1_Click()
{
    seekTo(Slider1->value());
}

void Form1::Timer2_Timer()
{
    for (ProgressBar *bar : {ProgressBar2, ProgressBar3, ProgressBar4, ProgressBar5, ProgressBar6}) {
        bar->setFloatValue(static_cast<float>(lvl));
        lvl += 10;
        if (lvl == 100)
            lvl = 0;
    }
}
