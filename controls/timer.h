#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A window timer: ticks every Interval milliseconds while enabled. An interval of 0 means
// no ticks at all, and only 0 to 65535 is accepted.
//
// Its owner may let it skip ticks it knows would change nothing, so the process can sleep:
// sleep() skips them until wake(), skipFor() until the first tick that falls at least that
// long from now. The ticks that do come fall where they would have fallen, on the interval's
// beat, and Interval and Enabled read back as set.
class Timer : public QObject
{
    Q_OBJECT

public:
    Timer(int interval, bool enabled, QObject *parent = nullptr);

    int Interval() const;
    bool setInterval(int milliseconds);
    bool Enabled() const;
    void setEnabled(bool enabled);

    void sleep();
    void skipFor(int milliseconds);
    // Ticks again from the next beat on.
    void wake();

signals:
    void tick();

private:
    void update();
    void fire();
    bool running() const;
    // Starts the next tick at the first beat at least `milliseconds` from now.
    void tickAfter(qint64 milliseconds);

    QTimer m_timer;
    // The beat: when the last tick came, or the timer started.
    QElapsedTimer m_lastTick;
    int m_interval;
    bool m_enabled;
};
