#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Watches the event loop while a test drives the program. A timer ticking every tickMs notes
// the longest gap between two of its ticks, which is how long the loop was held up at worst.
// Time the thread spent ready but waiting for a processor is left out: that is the machine's
// load, while time it ran or slept on something is the program's. So is time its processor
// stood still: a virtual machine's host may stop one of its processors now and then (about
// 100 ms at a time on a loaded machine), which the guest's accounting charges to the thread
// that was on it as time it ran; a sentinel thread on each processor sees such stops. A
// watchdog thread ends the test program when no tick has come for hangMs, so a hang fails at
// once, naming itself, instead of at the test runner's time limit.
//
//   StallWatch watch;
//   form.Command2_Click();
//   QVERIFY(watch.longestGapMs() < 1000);
class StallWatch : public QObject
{
public:
    explicit StallWatch(int hangMs = 20000, int tickMs = 50);
    ~StallWatch() override;

    // The longest gap between two ticks, or between the start (or the last restart) and the
    // first tick, in milliseconds, less the time waited for a processor and the time that
    // processor stood still; a gap still open counts too. What the program held the loop up
    // for at most.
    qint64 longestGapMs() const;
    // The same on the clock, processor waits included: how long the loop was held up at least.
    qint64 longestWallGapMs() const;
    // The most processor time the loop's thread used between two ticks, less the time that
    // processor stood still: how long the program's own work held the loop up, however busy
    // the machine.
    qint64 longestBusyMs() const;
    // The three above in words, for a test's failure to say.
    QByteArray summary() const;
    void restart();
    // While set, the test holds the loop up itself (it waits for processes it starts or
    // stops): the gaps meanwhile are not the program's and count for nothing.
    void setPaused(bool paused);

private:
    void tick();
    void startSpan();
    qint64 heldSinceLastTickNs() const;
    void watchForStops(int processor);

    // Spans between ticks long enough to matter: their ends on the monotonic clock, the
    // processor time used and the time held less processor waits, in nanoseconds, and the
    // processors the loop's thread was on at either end.
    struct Span
    {
        qint64 fromNs;
        qint64 toNs;
        qint64 ranNs;
        qint64 heldNs;
        int processorFrom;
        int processorTo;
    };
    struct Stop
    {
        int processor;
        qint64 fromNs;
        qint64 toNs;
    };
    qint64 stoppedWithinNs(const Span &span) const;

    QTimer m_timer;
    qint64 m_lastWaitedNs = 0;
    qint64 m_lastRanNs = 0;
    qint64 m_longestWallNs = 0;
    // When the last tick came; the watchdog reads it too.
    std::atomic<qint64> m_lastTickNs{0};
    qint64 m_longestShortRanNs = 0;
    qint64 m_longestShortHeldNs = 0;
    std::vector<Span> m_longSpans;
    int m_lastTickProcessor = -1;
    bool m_paused = false;
    // When each processor stood still, as its sentinel saw it.
    mutable std::mutex m_stopsLock;
    std::vector<Stop> m_stops;
    std::atomic<bool> m_done{false};
    std::thread m_watchdog;
    std::vector<std::thread> m_sentinels;
};
