#include "support/stall_watch.h"

#include <QtGlobal>

#include <chrono>

StallWatch::StallWatch(int hangMs)
{
    m_clock.start();
    connect(&m_timer, &QTimer::timeout, this, &StallWatch::tick);
    m_timer.start(50);
    m_watchdog = std::thread([this, hangMs] {
        while (!m_done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (m_clock.elapsed() - m_lastTickShared > hangMs)
                qFatal("The event loop has not run for %d ms: the program hangs.", hangMs);
        }
    });
}

StallWatch::~StallWatch()
{
    m_done = true;
    m_watchdog.join();
}

qint64 StallWatch::longestGapMs() const
{
    return qMax(m_longest, m_clock.elapsed() - m_lastTick);
}

void StallWatch::restart()
{
    m_lastTick = m_clock.elapsed();
    m_lastTickShared = m_lastTick;
    m_longest = 0;
}

void StallWatch::tick()
{
    const qint64 now = m_clock.elapsed();
    m_longest = qMax(m_longest, now - m_lastTick);
    m_lastTick = now;
    m_lastTickShared = now;
}
