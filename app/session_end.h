#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the program the normal way when the session ends it: SIGTERM at logout, SIGINT from
// a terminal, SIGHUP when the terminal goes away. The signal handler only writes a byte to a
// socket; the event loop reads it and leaves, so the termination step runs as after the last
// window has closed, and the program ends with status 0.
class SessionEnd : public QObject
{
    Q_OBJECT

public:
    SessionEnd();
    ~SessionEnd() override;

private:
    static void signalled(int signal);
    void ended();

    QSocketNotifier *m_notifier = nullptr;
};
