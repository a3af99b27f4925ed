#pragma once

#include "engine/wire/messages.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// The window's handle on one engine process. Nothing here waits for the process: commands go
// out without blocking and reports come in through the event loop.
class EngineProcess
{
public:
    using ReportHandler = std::function<void(const wire::Report &)>;
    using GoneHandler = std::function<void()>;

    // Starts `program` with its end of a new socket pair as descriptor 3; null, with the
    // reason, when it cannot. A decoder also gets its end of a channel to the output as
    // descriptor 4; the window's side keeps the other until it hands it to the output.
    static std::unique_ptr<EngineProcess> start(const std::string &program, bool withChannel,
                                                std::string &reason);
    // Tells the process to end and closes the socket, which ends it too; never waits.
    ~EngineProcess();
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    // Reports, and the end of the process (its socket closed), reach these on the event loop.
    void listen(ReportHandler onReport, GoneHandler onGone);
    // False when the command cannot go: the process is gone or does not read.
    bool send(const wire::Command &command);
    // Sends the command with the channel of `decoder`, which leaves the window's side.
    bool sendChannel(const wire::Command &command, EngineProcess &decoder);
    // Kills a process no longer needed. One stuck in the kernel ends once it gets out.
    void kill();
    // The same for one that hangs, which the program's error output tells, with `how`.
    void killHung(const char *how);
    pid_t pid() const;
    bool ready() const;
    // Why the process said it cannot serve, when it did.
    const std::string &failure() const;
    // Whether a report tells of every command sent to this process so far.
    bool current(const wire::Report &report) const;

private:
    EngineProcess(int socket, int channel, pid_t pid);
    void readReports();

    int m_socket = -1;
    int m_channel = -1;
    std::string m_failure;
    pid_t m_pid = -1;
    bool m_ready = false;
    std::uint64_t m_lastSent = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    ReportHandler m_onReport;
    GoneHandler m_onGone;
};
