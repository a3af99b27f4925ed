#pragma once

#include <QObject>
#include <QTimer>

// A window timer: ticks every Interval milliseconds while enabled. An interval of 0 means
// no ticks at all, and only 0 to 65535 is accepted.
class Timer : public QObject
{
    Q_OBJECT

public:
    Timer(int interval, bool enabled, QObject *parent = nullptr);

    int Interval() const;
    bool setInterval(int milliseconds);
    bool Enabled() const;
    void setEnabled(bool enabled);

signals:
    void tick();

private:
    void update();

    QTimer m_timer;
    int m_interval;
    bool m_enabled;
};
