#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <thread>

// Watches the event loop while a test drives the program. A timer ticking every tickMs notes
// the longest gap between two of its ticks, which is how long the loop was held up at worst.
// Time the thread spent ready but waiting for a processor is left out: that is the machine's
// load, while time it ran or slept on something is the program's. A watchdog thread ends the
// test program when no tick has come for hangMs, so a hang fails at once, naming itself,
// instead of at the test runner's time limit.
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
    // first tick, in milliseconds, less the time waited for a processor; a gap still open
    // counts too. What the program held the loop up for at most.
    qint64 longestGapMs() const;
    // The same on the clock, processor waits included: how long the loop was held up at least.
    qint64 longestWallGapMs() const;
    // The most processor time the loop's thread used between two ticks: how long the
    // program's own work held the loop up, however busy the machine. A machine that keeps the
    // thread from a processor without the scheduler's accounting showing it lengthens the gaps
    // above, never this.
    qint64 longestBusyMs() const;
    void restart();

private:
    void tick();
    qint64 heldSinceLastTick() const;

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_lastWaitedNs = 0;
    qint64 m_lastRanNs = 0;
    qint64 m_longest = 0;
    qint64 m_longestWall = 0;
    qint64 m_longestBusy = 0;
    std::atomic<qint64> m_lastTickShared{0};
    std::atomic<bool> m_done{false};
    std::thread m_watchdog;
};
