#include "support/stall_watch.h"

#include <QtGlobal>

#include <sched.h>

#include <cerrno>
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

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Spans held or busy less than this cannot be the longest that matters; only longer
// ones are kept, to have their processor's stops taken off.
constexpr qint64 ShortSpanNs = 20000000;

} // namespace

StallWatch::StallWatch(int hangMs, int tickMs)
{
    startSpan();
    cpu_set_t usable;
    sched_getaffinity(0, sizeof usable, &usable);
    connect(&m_timer, &QTimer::timeout, this, &StallWatch::tick);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.start(tickMs);
    m_watchdog = std::thread([this, hangMs] {
        while (!m_done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (monotonicNs() - m_lastTickNs > qint64(hangMs) * 1000000)
                qFatal("The event loop has not run for %d ms: the program hangs.", hangMs);
        }
    });
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &usable))
            m_sentinels.emplace_back([this, processor] { watchForStops(processor); });
    }
}

StallWatch::~StallWatch()
{
    m_done = true;
    m_watchdog.join();
    for (std::thread &sentinel : m_sentinels)
        sentinel.join();
}

// Sleeps 5 ms at a time on one processor. A wake-up later than the processor waits account
// for means that processor stood still meanwhile.
void StallWatch::watchForStops(int processor)
{
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(processor, &only);
    if (sched_setaffinity(0, sizeof only, &only) != 0)
        return;
    constexpr qint64 SleepNs = 5000000;
    constexpr qint64 StopNs = 10000000;
    qint64 waited = waitedForProcessorNs();
    while (!m_done) {
        const qint64 due = monotonicNs() + SleepNs;
        const timespec until{time_t(due / 1000000000), long(due % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        const qint64 woke = monotonicNs();
        const qint64 waitedNow = waitedForProcessorNs();
        const qint64 late = woke - due - (waitedNow - waited);
        waited = waitedNow;
        if (late > StopNs) {
            const std::lock_guard<std::mutex> hold(m_stopsLock);
            m_stops.push_back({processor, woke - late, woke});
        }
    }
}

// How long the processor the loop's thread was on stood still within a span, taking the
// processor at either end that stood still longer.
qint64 StallWatch::stoppedWithinNs(const Span &span) const
{
    const std::lock_guard<std::mutex> hold(m_stopsLock);
    qint64 stoppedFrom = 0;
    qint64 stoppedTo = 0;
    for (const Stop &stop : m_stops) {
        const qint64 overlap = qMax<qint64>(0, qMin(stop.toNs, span.toNs) - qMax(stop.fromNs, span.fromNs));
        if (stop.processor == span.processorFrom)
            stoppedFrom += overlap;
        if (stop.processor == span.processorTo)
            stoppedTo += overlap;
    }
    return qMax(stoppedFrom, stoppedTo);
}

qint64 StallWatch::longestGapMs() const
{
    qint64 longest = qMax(m_longestShortHeldNs, m_paused ? 0 : heldSinceLastTickNs());
    for (const Span &span : m_longSpans)
        longest = qMax(longest, span.heldNs - stoppedWithinNs(span));
    return longest / 1000000;
}

qint64 StallWatch::longestWallGapMs() const
{
    return qMax(m_longestWallNs, m_paused ? 0 : monotonicNs() - m_lastTickNs) / 1000000;
}

qint64 StallWatch::longestBusyMs() const
{
    qint64 longest = m_longestShortRanNs;
    for (const Span &span : m_longSpans)
        longest = qMax(longest, span.ranNs - stoppedWithinNs(span));
    return longest / 1000000;
}

QByteArray StallWatch::summary() const
{
    return QByteArray::number(longestGapMs()) + " ms held, " + QByteArray::number(longestBusyMs())
           + " ms by work, " + QByteArray::number(longestWallGapMs()) + " ms on the clock";
}

void StallWatch::setPaused(bool paused)
{
    m_paused = paused;
    startSpan();
}

void StallWatch::restart()
{
    m_longestWallNs = 0;
    m_longestShortRanNs = 0;
    m_longestShortHeldNs = 0;
    m_longSpans.clear();
    startSpan();
}

// The next span starts now.
void StallWatch::startSpan()
{
    m_lastWaitedNs = waitedForProcessorNs();
    m_lastRanNs = threadTimeNs();
    m_lastTickNs = monotonicNs();
    m_lastTickProcessor = sched_getcpu();
}

qint64 StallWatch::heldSinceLastTickNs() const
{
    return qMax<qint64>(0, monotonicNs() - m_lastTickNs - (waitedForProcessorNs() - m_lastWaitedNs));
}

void StallWatch::tick()
{
    if (!m_paused) {
        m_longestWallNs = qMax(m_longestWallNs, monotonicNs() - m_lastTickNs);
        const qint64 heldNs = heldSinceLastTickNs();
        const qint64 ranNs = threadTimeNs() - m_lastRanNs;
        if (heldNs < ShortSpanNs && ranNs < ShortSpanNs) {
            m_longestShortHeldNs = qMax(m_longestShortHeldNs, heldNs);
            m_longestShortRanNs = qMax(m_longestShortRanNs, ranNs);
        } else {
            m_longSpans.push_back({m_lastTickNs, monotonicNs(), ranNs, heldNs, m_lastTickProcessor, sched_getcpu()});
        }
    }
    startSpan();
}
