#include "support/stall_watch.h"

#include <QtGlobal>

#include <chrono>
#include <ctime>
#include <fstream>

namespace {

// How long the calling thread has waited for a processor while ready to run, in nanoseconds,
// from the scheduler's own accounting.
qint64 waitedForProcessorNs()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    qint64 ran = 0;
    qint64 waited = 0;
    stat >> ran >> waited;
    return waited;
}

// The processor time the calling thread has used, in nanoseconds.
qint64 threadTimeNs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return qint64(used.tv_sec) * 1000000000 + used.tv_nsec;
}

} // namespace

StallWatch::StallWatch(int hangMs, int tickMs)
{
    m_clock.start();
    m_lastWaitedNs = waitedForProcessorNs();
    m_lastRanNs = threadTimeNs();
    connect(&m_timer, &QTimer::timeout, this, &StallWatch::tick);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.start(tickMs);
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
    return qMax(m_longest, heldSinceLastTick());
}

qint64 StallWatch::longestWallGapMs() const
{
    return qMax(m_longestWall, m_clock.elapsed() - m_lastTick);
}

qint64 StallWatch::longestBusyMs() const
{
    return m_longestBusy;
}

void StallWatch::restart()
{
    m_lastTick = m_clock.elapsed();
    m_lastTickShared = m_lastTick;
    m_lastWaitedNs = waitedForProcessorNs();
    m_lastRanNs = threadTimeNs();
    m_longest = 0;
    m_longestWall = 0;
    m_longestBusy = 0;
}

qint64 StallWatch::heldSinceLastTick() const
{
    const qint64 waitedMs = (waitedForProcessorNs() - m_lastWaitedNs) / 1000000;
    return qMax<qint64>(0, m_clock.elapsed() - m_lastTick - waitedMs);
}

void StallWatch::tick()
{
    m_longest = qMax(m_longest, heldSinceLastTick());
    m_longestWall = qMax(m_longestWall, m_clock.elapsed() - m_lastTick);
    const qint64 ranNs = threadTimeNs();
    m_longestBusy = qMax(m_longestBusy, (ranNs - m_lastRanNs) / 1000000);
    m_lastRanNs = ranNs;
    m_lastTick = m_clock.elapsed();
    m_lastTickShared = m_lastTick;
    m_lastWaitedNs = waitedForProcessorNs();
}
