#include "controls/timer.h"

Timer::Timer(int interval, bool enabled, QObject *parent)
    : QObject(parent), m_interval(interval), m_enabled(enabled)
{
    connect(&m_timer, &QTimer::timeout, this, &Timer::tick);
    update();
}

int Timer::Interval() const
{
    return m_interval;
}

bool Timer::setInterval(int milliseconds)
{
    if (milliseconds < 0 || milliseconds > 65535)
        return false;
    m_interval = milliseconds;
    update();
    return true;
}

bool Timer::Enabled() const
{
    return m_enabled;
}

void Timer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    update();
}

void Timer::update()
{
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}
