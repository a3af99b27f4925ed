/*
 * Drives tick() from one QTimer that either repeats on the interval or waits once for a chosen
 * beat. Changing the interval or the enabled flag starts a new beat, while sleep(), skipFor() and
 * wake() only move the next timeout. On each timeout the beat restarts there.
 */
#include "controls/timer.h"

Timer::Timer(int interval, bool enabled, QObject *parent)
    : QObject(parent), m_interval(interval), m_enabled(enabled)
{
    connect(&m_timer, &QTimer::timeout, this, &Timer::fire);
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

void Timer::sleep()
{
    m_timer.stop();
}

void Timer::skipFor(int milliseconds)
{
    if (running())
        tickAfter(milliseconds);
}

void Timer::wake()
{
    if (running() && !(m_timer.isActive() && m_timer.interval() == m_interval))
        tickAfter(1);
}

bool Timer::running() const
{
    return m_enabled && m_interval > 0;
}

void Timer::update()
{
    m_lastTick.start();
    if (running()) {
        m_timer.setTimerType(Qt::CoarseTimer);
        m_timer.start(m_interval);
    } else {
        m_timer.stop();
    }
}

void Timer::tickAfter(qint64 milliseconds)
{
    const qint64 since = m_lastTick.elapsed();
    // Rounds up to whole intervals since the last tick: with an interval of 100, 130 ms gone and a
    // wait of 1, (130 + 1 + 99) / 100 gives 2 beats, so the delay is 200 - 130 = 70 ms. Callers
    // check running() first, which keeps the divisor above 0.
    const qint64 beats = (since + milliseconds + m_interval - 1) / m_interval;
    const qint64 delay = std::max<qint64>(beats * m_interval - since, 0);
    if (delay == m_interval && m_timer.isActive() && m_timer.interval() == m_interval)
        return;
    // A single late wake-up would show its change late: one-off waits are kept exact.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.start(int(delay));
}

void Timer::fire()
{
    m_lastTick.start();
    // After a skip or a wake the timer goes back to ticking on its interval.
    if (m_timer.interval() != m_interval || m_timer.timerType() != Qt::CoarseTimer) {
        m_timer.setTimerType(Qt::CoarseTimer);
        m_timer.start(m_interval);
    }
    // Comes last, so a slot that calls sleep() or skipFor() is not overruled by the restart above.
    emit tick();
}
