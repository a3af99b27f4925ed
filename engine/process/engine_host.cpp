#include "engine/process/engine_host.h"

#include "engine/gst/file_check.h"
#include "engine/process/lockdown.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cmath>
#include <utility>

namespace {

using Kind = wire::Report::Kind;
using State = wire::Report::State;

// While loading, a status now and then tells the window's side the process still answers.
constexpr int LoadingBeat = 1000;
// While playing: often until the position is seen to move, then seldom, since the window's
// side carries it forward on the clock between reports.
constexpr int SettlingBeat = 50;
constexpr int PlayingBeat = 500;
// The position moves with the clock when, since a mark at least Span old, it went as far as
// the clock, give or take Slack: a sink filling its buffer runs ahead, one that waits stands,
// and a sound server may count in steps of tens of milliseconds. The mark moves on now and
// then, so the two clocks never drift apart by much.
constexpr std::int64_t Span = 400000000;
constexpr std::int64_t Slack = 100000000;
constexpr std::int64_t Remark = 5000000000;

State stateOf(EngineState state)
{
    switch (state) {
    case EngineState::Empty:
        return State::Loading;
    case EngineState::Stopped:
        return State::Stopped;
    case EngineState::Paused:
        return State::Paused;
    case EngineState::Playing:
        return State::Playing;
    case EngineState::Ended:
        return State::Ended;
    case EngineState::Broken:
        return State::Broken;
    }
    return State::Broken;
}

Kind kindOf(EngineEvent::Kind kind)
{
    switch (kind) {
    case EngineEvent::Kind::Loaded:
        return Kind::Loaded;
    case EngineEvent::Kind::LoadFailed:
        return Kind::LoadFailed;
    case EngineEvent::Kind::LengthChanged:
        return Kind::LengthChanged;
    case EngineEvent::Kind::StateChanged:
        return Kind::StateChanged;
    case EngineEvent::Kind::Ended:
        return Kind::Ended;
    case EngineEvent::Kind::Seeked:
        return Kind::Seeked;
    }
    return Kind::Status;
}

} // namespace

EngineHost::EngineHost(int socket)
    : m_socket(socket)
    , m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

int EngineHost::run()
{
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = poll(fds, 2, pollTimeout());
        if (ready == 0 && m_engine)
            report(Kind::Status);
        if (fds[1].revents & POLLIN)
            runPosted();
        // A file refused after the lock-down leaves nothing more to do.
        if (m_refused)
            return 0;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        bool closed = false;
        while (std::optional<wire::Command> command = wire::receiveCommand(m_socket, closed)) {
            if (handle(*command) == Step::End)
                return 0;
        }
        if (closed)
            return 0;
    }
}

int EngineHost::pollTimeout() const
{
    if (!m_engine)
        return -1;
    if (!m_decided)
        return LoadingBeat;
    if (m_engine->Stage() != EngineState::Playing)
        return -1;
    return m_moving ? PlayingBeat : SettlingBeat;
}

EngineHost::Step EngineHost::handle(const wire::Command &command)
{
    using C = wire::Command::Kind;
    if (command.kind == C::Quit)
        return Step::End;
    if (command.kind == C::Open) {
        m_sequence = command.sequence;
        return m_engine ? Step::Wait : open(command);
    }
    // What comes before the file's verdict is carried out once it is in.
    if (!m_decided) {
        m_early.push_back(command);
        return Step::Wait;
    }
    m_sequence = command.sequence;
    switch (command.kind) {
    case C::Play:
        m_engine->Play();
        break;
    case C::Pause:
        m_engine->Pause();
        break;
    case C::Stop:
        m_engine->Stop();
        break;
    case C::Seek:
        m_engine->CurrentPosition(command.value);
        break;
    case C::Volume:
        m_engine->Volume(command.value);
        break;
    case C::Balance:
        m_engine->Balance(command.value);
        break;
    case C::Mute:
        m_engine->Mute(command.value != 0);
        break;
    default:
        break;
    }
    // A setting leaves the sound where it was; anything else may move or hold it.
    if (command.kind != C::Volume && command.kind != C::Balance && command.kind != C::Mute) {
        m_moving = false;
        m_markPosition = -1;
    }
    report(Kind::Status);
    return Step::Wait;
}

// The file is opened and checked here, before the lock-down: afterwards the descriptor is
// the only way to it.
EngineHost::Step EngineHost::open(const wire::Command &command)
{
    auto file = std::make_unique<CheckedFile>(command.name);
    std::string reason = file->reason();
    if (reason.empty() && command.checked && file->identity() != command.identity)
        reason = "The file changed since it was checked, so it is not played again.";
    if (reason.empty())
        reason = lockDown(file->descriptor());
    if (!reason.empty()) {
        report(Kind::LoadFailed, reason);
        return Step::End;
    }
    m_identity = file->identity();
    m_engine = std::make_unique<GstEngine>([this](std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_posted.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    });
    m_engine->Observe([this](const EngineEvent &event) {
        if (event.kind == EngineEvent::Kind::Loaded || event.kind == EngineEvent::Kind::LoadFailed)
            m_decided = true;
        m_refused = event.kind == EngineEvent::Kind::LoadFailed;
        m_moving = false;
        m_markPosition = -1;
        report(kindOf(event.kind),
               event.kind == EngineEvent::Kind::Loaded ? m_engine->CurrentFile() : event.reason);
        if (event.kind == EngineEvent::Kind::Loaded) {
            for (const wire::Command &early : std::exchange(m_early, {}))
                handle(early);
        }
    });
    m_engine->Volume(command.volume);
    m_engine->Balance(command.balance);
    m_engine->Mute(command.muted != 0);
    if (m_engine->Open(std::move(file), command.position, command.value != 0) == 0) {
        report(Kind::LoadFailed, m_engine->LastError());
        return Step::End;
    }
    return Step::Wait;
}

void EngineHost::runPosted()
{
    std::uint64_t count;
    [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_posted);
    }
    for (const auto &task : tasks)
        task();
}

// `position` is -1 when the file does not play.
void EngineHost::lookAtPace(std::int64_t position, std::int64_t stamp)
{
    const std::int64_t span = stamp - m_markStamp;
    const bool paced = m_markPosition >= 0 && position >= 0
                       && std::abs((position - m_markPosition) - span) < Slack;
    if (m_markPosition < 0 || !paced || span >= Remark) {
        m_moving = paced;
        m_markPosition = position;
        m_markStamp = stamp;
    } else if (span >= Span) {
        m_moving = true;
    }
}

void EngineHost::report(wire::Report::Kind kind, std::string text)
{
    wire::Report r;
    r.kind = kind;
    r.sequence = m_sequence;
    r.text = std::move(text);
    r.identity = m_identity;
    r.stamp = wire::monotonicNow();
    if (m_engine) {
        const EngineState stage = m_engine->Stage();
        r.state = m_decided ? stateOf(stage) : State::Loading;
        if (const std::optional<double> position = m_engine->CurrentPosition())
            r.position = std::llround(*position * 1e9);
        if (const std::optional<double> length = m_engine->Duration())
            r.length = std::llround(*length * 1e9);
        if (kind == Kind::Status)
            lookAtPace(stage == EngineState::Playing ? r.position : -1, r.stamp);
        r.moving = m_moving;
        if (stage == EngineState::Broken && r.text.empty())
            r.text = m_engine->LastError();
    }
    wire::send(m_socket, r);
}
