#include "engine/client/engine_process.h"

#include <QSocketNotifier>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

// A flood of reports must not hold up the window: this many are read each time round the
// event loop, and the socket, still readable, brings the loop back for the rest.
constexpr int ReportsPerWake = 16;

// Processes that ended, or were told to, and are not collected yet: each is collected once
// it has ended, without waiting for one still at work.
std::vector<pid_t> &unreaped()
{
    static std::vector<pid_t> pids;
    return pids;
}

// A crash is said on the program's error output: it cost the user a file, or a moment of it.
void reapEnded()
{
    std::vector<pid_t> &pids = unreaped();
    std::erase_if(pids, [](pid_t pid) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid && WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
            std::fprintf(stderr, "zevplayer: engine process %d crashed (%s)\n", int(pid),
                         strsignal(WTERMSIG(status)));
        return ended != 0;
    });
}

} // namespace

std::unique_ptr<EngineProcess> EngineProcess::start(const std::string &program, bool withChannel,
                                                    std::string &reason)
{
    reapEnded();
    int pair[2];
    // The channel blocks the decoder's sends while the output holds enough; the output reads
    // it without waiting.
    int channel[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0
        || (withChannel && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0)) {
        reason = std::string("The sound engine cannot start: ") + std::strerror(errno);
        return nullptr;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The engine's ends become its descriptors 3 and 4, the only things it inherits but its
    // standard ones.
    posix_spawn_file_actions_adddup2(&files, pair[1], 3);
    if (withChannel)
        posix_spawn_file_actions_adddup2(&files, channel[1], 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The program's own signal handling (the end of the session) is not the engine's.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    if (withChannel)
        ::close(channel[1]);
    if (error != 0) {
        ::close(pair[0]);
        if (withChannel)
            ::close(channel[0]);
        reason = "The sound engine cannot start: " + program + ": " + std::strerror(error);
        return nullptr;
    }
    return std::unique_ptr<EngineProcess>(new EngineProcess(pair[0], channel[0], pid));
}

EngineProcess::EngineProcess(int socket, int channel, pid_t pid)
    : m_socket(socket)
    , m_channel(channel)
    , m_pid(pid)
    , m_notifier(std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readReports(); });
}

EngineProcess::~EngineProcess()
{
    wire::Command quit;
    quit.kind = wire::Command::Kind::Quit;
    send(quit);
    m_notifier.reset();
    ::close(m_socket);
    if (m_channel >= 0)
        ::close(m_channel);
    unreaped().push_back(m_pid);
    reapEnded();
}

void EngineProcess::listen(ReportHandler onReport, GoneHandler onGone)
{
    m_onReport = std::move(onReport);
    m_onGone = std::move(onGone);
}

bool EngineProcess::send(const wire::Command &command)
{
    m_lastSent = command.sequence;
    return m_notifier->isEnabled() && wire::send(m_socket, command);
}

bool EngineProcess::sendChannel(const wire::Command &command, EngineProcess &decoder)
{
    m_lastSent = command.sequence;
    const bool sent = decoder.m_channel >= 0 && m_notifier->isEnabled()
                      && wire::send(m_socket, command, decoder.m_channel);
    if (decoder.m_channel >= 0)
        ::close(decoder.m_channel);
    decoder.m_channel = -1;
    return sent;
}

bool EngineProcess::current(const wire::Report &report) const
{
    return report.sequence == m_lastSent;
}

void EngineProcess::kill()
{
    ::kill(m_pid, SIGKILL);
}

void EngineProcess::killHung(const char *how)
{
    std::fprintf(stderr, "zevplayer: engine process %d %s; it was killed\n", int(m_pid), how);
    kill();
}

pid_t EngineProcess::pid() const
{
    return m_pid;
}

bool EngineProcess::ready() const
{
    return m_ready;
}

const std::string &EngineProcess::failure() const
{
    return m_failure;
}

// The handlers never free this process while it reads: the client retires processes for
// later.
void EngineProcess::readReports()
{
    bool closed = false;
    for (int read = 0; read < ReportsPerWake; ++read) {
        std::optional<wire::Report> report = wire::receiveReport(m_socket, closed);
        if (!report)
            break;
        if (report->kind != wire::Report::Kind::Ready) {
            if (m_onReport)
                m_onReport(*report);
            continue;
        }
        // A process whose GStreamer did not start, or that found no sound output, is of no use.
        m_ready = report->text.empty();
        if (!m_ready) {
            m_failure = report->text;
            closed = true;
            break;
        }
        if (m_onReport)
            m_onReport(*report);
    }
    if (!closed)
        return;
    m_notifier->setEnabled(false);
    if (m_onGone)
        m_onGone();
}
