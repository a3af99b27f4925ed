#include "app/session_end.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// The two ends of the socket: the handler writes to [0], the event loop reads [1].
int g_socket[2] = {-1, -1};

} // namespace

SessionEnd::SessionEnd()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_socket) != 0)
        return;
    m_notifier = new QSocketNotifier(g_socket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::ended);

    struct sigaction action = {};
    action.sa_handler = &SessionEnd::signalled;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
        sigaction(signal, &action, nullptr);
}

SessionEnd::~SessionEnd()
{
    if (!m_notifier)
        return;
    for (int signal : Signals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(g_socket[0]);
    ::close(g_socket[1]);
    g_socket[0] = g_socket[1] = -1;
}

// Runs inside the signal: nothing but a write, which is safe there.
void SessionEnd::signalled(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_socket[0], &byte, 1);
    errno = saved;
}

// Every event loop leaves, a message box's too, and main() runs the termination step.
void SessionEnd::ended()
{
    m_notifier->setEnabled(false);
    char byte;
    [[maybe_unused]] const ssize_t read = ::read(g_socket[1], &byte, 1);
    QCoreApplication::exit(0);
}
