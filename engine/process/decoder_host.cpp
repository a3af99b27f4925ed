#include "engine/process/decoder_host.h"

#include "engine/gst/file_check.h"
#include "engine/process/lockdown.h"

#include <poll.h>

#include <cmath>
#include <utility>

namespace {

using Kind = wire::Report::Kind;
using State = wire::Report::State;

// While loading, a status now and then tells the window's side the process still answers.
// Once decoding, the output's reports tell how it goes.
constexpr int LoadingBeat = 1000;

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
    case EngineEvent::Kind::GaveUp:
        return Kind::StateChanged;
    case EngineEvent::Kind::TagsChanged:
        return Kind::Tags;
    }
    return Kind::Status;
}

} // namespace

DecoderHost::DecoderHost(int socket, int channel)
    : m_socket(socket)
    , m_channel(channel)
    , m_sender(channel)
{
}

int DecoderHost::run()
{
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_mailbox.descriptor(), POLLIN, 0}};
        const int ready = poll(fds, 2, m_engine && !m_decided ? LoadingBeat : -1);
        if (ready == 0 && m_engine)
            report(Kind::Status);
        if (fds[1].revents & POLLIN)
            m_mailbox.runAll();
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

// The decoder always runs: the output holds the sound, pauses and plays it. A stop is a seek
// to the start.
DecoderHost::Step DecoderHost::handle(const wire::Command &command)
{
    using C = wire::Command::Kind;
    if (command.kind == C::Quit)
        return Step::End;
    if (command.kind == C::Open) {
        m_sequence = command.sequence;
        if (m_engine)
            return Step::Wait;
        // Heard at once, before storage may hold the open: the window's side knows this
        // process answers.
        report(Kind::Status);
        return open(command);
    }
    // What comes before the file's verdict is carried out once it is in.
    if (!m_decided) {
        m_early.push_back(command);
        return Step::Wait;
    }
    m_sequence = command.sequence;
    if (command.kind == C::Seek) {
        m_sender.afterFlush(command.epoch);
        m_engine->CurrentPosition(command.value);
    }
    report(Kind::Status);
    return Step::Wait;
}

// The file is opened and checked here, before the seal: afterwards the descriptor is the only
// way to it.
DecoderHost::Step DecoderHost::open(const wire::Command &command)
{
    auto file = std::make_unique<CheckedFile>(command.name);
    std::string reason = file->reason();
    if (reason.empty() && command.checked && file->identity() != command.identity)
        reason = "The file changed since it was checked, so it is not played again.";
    if (reason.empty())
        reason = sealDecoder(file->descriptor(), {m_socket, m_channel, m_mailbox.descriptor()});
    if (!reason.empty()) {
        report(Kind::LoadFailed, reason);
        return Step::End;
    }
    m_identity = file->identity();
    m_sender.begin(command.epoch);
    GstEngine::Setup setup;
    setup.makeSink = [this] { return m_sender.makeSink(); };
    m_engine = std::make_unique<GstEngine>(
        [this](std::function<void()> task) { m_mailbox.post(std::move(task)); }, setup);
    m_engine->Observe([this](const EngineEvent &event) {
        if (event.kind == EngineEvent::Kind::Loaded || event.kind == EngineEvent::Kind::LoadFailed)
            m_decided = true;
        m_refused = event.kind == EngineEvent::Kind::LoadFailed;
        // What the file says of itself goes before its verdict, and again when it changes.
        if (event.kind == EngineEvent::Kind::Loaded || event.kind == EngineEvent::Kind::TagsChanged)
            report(Kind::Tags, encodeTags(m_engine->Tags()));
        if (event.kind == EngineEvent::Kind::TagsChanged)
            return;
        report(kindOf(event.kind), event.reason);
        if (event.kind == EngineEvent::Kind::Loaded) {
            for (const wire::Command &early : std::exchange(m_early, {}))
                handle(early);
        }
    });
    if (m_engine->Open(std::move(file), command.position, true) == 0) {
        report(Kind::LoadFailed, m_engine->LastError());
        return Step::End;
    }
    return Step::Wait;
}

void DecoderHost::report(wire::Report::Kind kind, std::string text)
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
        if (const std::optional<double> length = m_engine->Duration())
            r.length = std::llround(*length * 1e9);
        if (stage == EngineState::Broken && r.text.empty())
            r.text = m_engine->LastError();
    }
    wire::send(m_socket, r);
}
