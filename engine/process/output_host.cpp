#include "engine/process/output_host.h"

#include "engine/track_tags.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

using Kind = wire::Report::Kind;

// The sound held ahead of what is heard: a decoder lost is replaced within it, unheard.
constexpr std::int64_t HoldAhead = 2000000000;
// A decoder that sends nothing this long while the output wants its frames and plays hangs;
// the rest of the sound held leaves time for another to take over.
constexpr std::int64_t StalledAfter = 800000000;
// While playing: often until the position is seen to move, then seldom, since the window's
// side carries it forward on the clock between reports. Frames are topped up as often.
constexpr int SettlingBeat = 50;
constexpr int PlayingBeat = 500;
constexpr int TopUpBeat = 100;

} // namespace

OutputHost::OutputHost(int socket)
    : m_socket(socket)
    , m_output(std::make_unique<SoundOutput>(
          nullptr, [this](SoundOutput::Event event, std::string text) { onEvent(event, text); }))
{
}

std::string OutputHost::start()
{
    return m_output->start();
}

OutputHost::~OutputHost()
{
    dropChannel();
}

int OutputHost::run()
{
    for (;;) {
        const bool wants = wantsFrames();
        // The channel is watched even when full: a decoder lost is missed at once.
        const int watched = m_channel;
        pollfd fds[3] = {{m_socket, POLLIN, 0},
                         {m_mailbox.descriptor(), POLLIN, 0},
                         {m_channel, short(wants ? POLLIN : 0), 0}};
        poll(fds, 3, pollTimeout());
        if (fds[1].revents & POLLIN)
            m_mailbox.runAll();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            bool closed = false;
            int descriptor = -1;
            while (std::optional<wire::Command> command =
                       wire::receiveCommand(m_socket, closed, &descriptor)) {
                if (handle(*command, std::exchange(descriptor, -1)) == Step::End)
                    return 0;
            }
            if (closed)
                return 0;
        }
        lookAtInput(!wants && watched == m_channel && (fds[2].revents & (POLLHUP | POLLERR)));
        const std::int64_t beat = m_pace.moving() ? PlayingBeat : SettlingBeat;
        if (m_state == State::Playing && wire::monotonicNow() - m_lastReport >= beat * 1000000 - 5000000)
            report(Kind::Status);
    }
}

bool OutputHost::wantsFrames() const
{
    return m_channel >= 0 && !m_inputEnded && !m_failed && m_output->held() < HoldAhead;
}

int OutputHost::pollTimeout() const
{
    if (m_state != State::Playing)
        return -1;
    if (m_channel >= 0 && !m_inputEnded && !wantsFrames())
        return TopUpBeat;
    return m_pace.moving() ? PlayingBeat : SettlingBeat;
}

OutputHost::Step OutputHost::handle(const wire::Command &command, int descriptor)
{
    using C = wire::Command::Kind;
    m_sequence = command.sequence;
    switch (command.kind) {
    case C::Quit:
        if (descriptor >= 0)
            close(descriptor);
        return Step::End;
    case C::Attach:
        if (descriptor >= 0)
            attach(command, descriptor);
        break;
    case C::Play:
        if (m_state != State::Ended)
            m_state = State::Playing;
        m_output->play();
        break;
    case C::Pause:
        if (m_state != State::Ended)
            m_state = State::Paused;
        m_output->pause();
        break;
    case C::Stop:
        m_output->pause();
        startEpoch(command.epoch, command.position);
        m_state = State::Stopped;
        break;
    case C::Seek:
        startEpoch(command.epoch, command.position);
        if (m_state == State::Stopped || m_state == State::Ended)
            m_state = State::Paused;
        break;
    case C::Volume:
        setVolume(m_output->output(), command.value);
        break;
    case C::Balance:
        setBalance(m_output->output(), command.value);
        break;
    case C::Mute:
        setMute(m_output->output(), command.value != 0);
        break;
    case C::Names: {
        const std::size_t tab = command.name.find('\t');
        m_output->name(cleanTag(command.name.substr(0, tab)),
                       tab == std::string::npos ? std::string() : cleanTag(command.name.substr(tab + 1)));
        break;
    }
    default:
        break;
    }
    if (descriptor >= 0 && command.kind != C::Attach)
        close(descriptor);
    // A setting leaves the sound where it was; anything else may move or hold it.
    if (command.kind != C::Volume && command.kind != C::Balance && command.kind != C::Mute
        && command.kind != C::Names)
        m_pace.reset();
    report(Kind::Status);
    return Step::Wait;
}

// A new file, or a decoder that takes over the one lost: then what is held plays on, and
// the new decoder's frames follow it.
void OutputHost::attach(const wire::Command &command, int channel)
{
    dropChannel();
    m_channel = channel;
    m_stallTold = false;
    m_wantingSince = -1;
    if (command.value == 1 || command.epoch != m_epoch)
        startEpoch(command.epoch, command.position);
    else
        m_inputEnded = false;
    switch (command.standing) {
    case 1:
        m_output->pause();
        m_state = State::Stopped;
        break;
    case 2:
        m_output->pause();
        m_state = State::Paused;
        break;
    case 3:
        m_output->play();
        m_state = State::Playing;
        break;
    default:
        break;
    }
}

void OutputHost::startEpoch(std::uint64_t epoch, std::int64_t position)
{
    m_epoch = epoch;
    m_next = position;
    m_heard = position;
    m_heardStamp = wire::monotonicNow();
    m_inputEnded = false;
    m_stallTold = false;
    m_wantingSince = -1;
    if (m_state == State::Ended)
        m_state = State::Paused;
    m_output->flush(position);
}

void OutputHost::dropChannel()
{
    if (m_channel >= 0)
        close(m_channel);
    m_channel = -1;
}

// Takes frames while there is room; tells of a decoder that is gone or hangs.
void OutputHost::lookAtInput(bool hungUp)
{
    bool closed = hungUp;
    bool came = false;
    while (wantsFrames()) {
        std::optional<wire::Frames> frames = wire::receiveFrames(m_channel, closed);
        if (!frames)
            break;
        came = true;
        if (frames->epoch == m_epoch)
            take(*frames);
    }
    if (closed) {
        dropChannel();
        report(Kind::InputLost);
        return;
    }
    // A decoder hangs when the output plays and wants its frames, and none come.
    if (came || m_state != State::Playing || !wantsFrames()) {
        m_wantingSince = -1;
        m_stallTold = m_stallTold && !came;
        return;
    }
    const std::int64_t now = wire::monotonicNow();
    if (m_wantingSince < 0) {
        m_wantingSince = now;
    } else if (now - m_wantingSince >= StalledAfter && !m_stallTold) {
        m_stallTold = true;
        report(Kind::InputStalled);
    }
}

// Frames that overlap what is held (a replacement starts a little before where the one lost
// stopped) are cut; each run goes on exactly where the last one ended.
void OutputHost::take(const wire::Frames &frames)
{
    if (frames.end) {
        m_inputEnded = true;
        m_output->end();
        return;
    }
    std::size_t count = frames.samples.size() / frames.channels;
    std::size_t skip = 0;
    std::int64_t position = frames.position;
    const std::int64_t duration = std::int64_t(count) * 1000000000 / frames.rate;
    // Within a millisecond, a run continues the last one.
    if (m_next >= 0 && position < m_next + 1000000) {
        if (position + duration <= m_next)
            return;
        if (position < m_next)
            skip = std::size_t((m_next - position) * std::int64_t(frames.rate) / 1000000000);
        position = m_next;
    }
    if (skip >= count)
        return;
    count -= skip;
    m_output->push(frames.samples.data() + skip * frames.channels, count, frames.rate,
                   frames.channels, position);
    m_next = position + std::int64_t(count) * 1000000000 / frames.rate;
}

// On GStreamer's threads: carried out on the main thread.
void OutputHost::onEvent(SoundOutput::Event event, const std::string &text)
{
    m_mailbox.post([this, event, text] {
        switch (event) {
        case SoundOutput::Event::Ended:
            // An end from before the last flush belongs to sound dropped since.
            if (!m_inputEnded)
                break;
            m_state = State::Ended;
            m_pace.reset();
            report(Kind::Ended);
            break;
        case SoundOutput::Event::Settled:
            report(Kind::Seeked);
            break;
        case SoundOutput::Event::Failed:
            // A sink whose server went away counts all it had handed over as heard, or
            // answers nothing, or what it knew some time before: what was heard is the last
            // position it told while it worked, carried on to the failure if it moved.
            if (!m_failed && m_state == State::Playing && m_pace.moving()) {
                std::int64_t heard = m_heard + (wire::monotonicNow() - m_heardStamp);
                if (m_next >= 0)
                    heard = std::min(heard, m_next);
                m_heard = std::max(m_heard, heard);
            }
            m_failed = true;
            m_state = State::Broken;
            report(Kind::StateChanged, text);
            break;
        }
    });
}

void OutputHost::report(wire::Report::Kind kind, std::string text)
{
    wire::Report r;
    r.kind = kind;
    r.sequence = m_sequence;
    r.state = m_state;
    r.text = std::move(text);
    r.epoch = m_epoch;
    r.received = m_next;
    // Within one sound the position only moves on: a sink asked while it starts to play
    // again may answer with the start of its segment. One that failed is not asked.
    const std::optional<std::int64_t> position = m_failed ? std::nullopt : m_output->position();
    // Stamped once the sink answered, which can take a while on a busy machine: the moment
    // the position was known, which the pace and a failure carry on from.
    r.stamp = wire::monotonicNow();
    if (m_failed) {
        r.position = m_heard;
    } else if (position && m_state != State::Stopped) {
        m_heard = std::max(m_heard, *position);
        m_heardStamp = r.stamp;
        r.position = m_heard;
    } else if (m_state == State::Stopped) {
        r.position = 0;
    }
    if (kind == Kind::Status)
        m_pace.look(m_state == State::Playing ? r.position : -1, r.stamp);
    r.moving = m_pace.moving();
    m_lastReport = r.stamp;
    wire::send(m_socket, r);
}
