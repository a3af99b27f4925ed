/*
 * Rests the position timer according to each reading, until a possible change wakes it.
 */
#include "main_window/form1.h"

#include "controls/timer.h"

void Form1::positionDisplayMayChange()
{
    // Restarts the stillness count; otherwise an unchanged first reading could put the timer back
    // to sleep.
    m_pace.woken();
    Timer1->wake();
}

void Form1::paceTimer1(std::optional<double> position)
{
    const PositionPace::Plan plan = m_pace.afterTick(position, playback() == Playback::Playing);
    switch (plan.kind) {
    case PositionPace::Plan::TickOn:
        break;
    // Playing at 3.25 s, this waits about 230 ms.
    case PositionPace::Plan::Skip:
        Timer1->skipFor(plan.milliseconds);
        break;
    case PositionPace::Plan::Sleep:
        Timer1->sleep();
        break;
    }
}
