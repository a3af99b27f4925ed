#include "engine/engine_client.h"

#include <algorithm>

namespace {

using Standing = wire::Report::State;
using Command = wire::Command;

constexpr std::int64_t Second = 1000000000;
constexpr int LowestBalance = -10000;
constexpr int HighestBalance = 10000;
constexpr int SpareAfterMs = 2000;

double seconds(std::int64_t nanoseconds)
{
    return double(nanoseconds) / Second;
}

} // namespace

wire::Command command(wire::Command::Kind kind, std::int32_t value)
{
    wire::Command c;
    c.kind = kind;
    c.value = value;
    return c;
}

EngineClient::EngineClient(std::string program, EnginePost post)
    : m_program(std::move(program))
    , m_post(std::move(post))
    , m_self(std::make_shared<EngineClient *>(this))
{
    m_giveUp.setSingleShot(true);
    m_watchdog.setSingleShot(true);
    m_spareDue.setSingleShot(true);
    QObject::connect(&m_spareDue, &QTimer::timeout, [this] { startSpare(); });
    QObject::connect(&m_giveUp, &QTimer::timeout, [this] {
        if (m_loading)
            m_loading->killHung("said nothing for 10 s while it loaded a file");
        loadFailed("The file does not load: it was given up after 10 seconds without progress.");
    });
    QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
        if (m_playing)
            m_playing->killHung("stopped answering while it played");
        replace("The sound engine stopped answering.");
    });
    // GStreamer starts in the spare while the user still chooses a file.
    startSpare();
}

EngineClient::~EngineClient() = default;

bool EngineClient::fail(const std::string &reason)
{
    m_error = reason;
    return false;
}

// A file is there to play.
bool EngineClient::usable()
{
    if (m_state == Standing::Loading)
        return fail("No file is open.");
    return m_state != Standing::Broken;
}

void EngineClient::setState(Standing state)
{
    const PlaybackState before = State();
    m_state = state;
    if (State() != before)
        tell(EngineEvent::Kind::StateChanged);
    watch();
}

// While a process takes over from one that was lost, it gets the commands.
EngineProcess *EngineClient::target() const
{
    if (m_load && m_load->replacement)
        return m_loading.get();
    return m_playing.get();
}

// Settings go to a file on its way as well, which takes them once loaded.
void EngineClient::send(Command c)
{
    c.sequence = ++m_sequence;
    if (EngineProcess *process = target())
        process->send(c);
    const bool setting = c.kind == Command::Kind::Volume || c.kind == Command::Kind::Balance
                         || c.kind == Command::Kind::Mute;
    // Any other command may move or hold the sound: it is heard moving again only later.
    if (!setting)
        m_heardMoving = false;
    if (setting && m_loading && m_loading.get() != target())
        m_loading->send(c);
}

bool EngineClient::Play()
{
    if (!usable())
        return false;
    m_position = m_state == Standing::Ended ? 0 : heardAt();
    m_moving = false;
    m_stamp = wire::monotonicNow();
    setState(Standing::Playing);
    send(command(Command::Kind::Play));
    return true;
}

bool EngineClient::Pause()
{
    if (!usable())
        return false;
    if (m_state != Standing::Ended) {
        m_position = heardAt();
        m_moving = false;
        setState(Standing::Paused);
    }
    send(command(Command::Kind::Pause));
    return true;
}

// Stopped is paused at the start, so the length stays known and Play begins again there.
bool EngineClient::Stop()
{
    if (!m_load || !m_load->replacement)
        abandonLoad();
    if (m_state == Standing::Loading || m_state == Standing::Broken)
        return true;
    m_position = 0;
    m_moving = false;
    setState(Standing::Stopped);
    send(command(Command::Kind::Stop));
    return true;
}

PlaybackState EngineClient::State() const
{
    switch (m_state) {
    case Standing::Playing:
        return PlaybackState::Playing;
    case Standing::Paused:
        return PlaybackState::Paused;
    default:
        return PlaybackState::Stopped;
    }
}

std::optional<double> EngineClient::Duration()
{
    if (!usable())
        return std::nullopt;
    if (!m_length) {
        fail("The length of the file is not known yet.");
        return std::nullopt;
    }
    return seconds(*m_length);
}

std::optional<double> EngineClient::CurrentPosition()
{
    switch (m_state) {
    case Standing::Loading:
    case Standing::Stopped:
        return 0.0;
    case Standing::Broken:
        fail(m_error);
        return std::nullopt;
    default:
        return seconds(heardAt());
    }
}

bool EngineClient::CurrentPosition(int secondsFromStart)
{
    if (!usable())
        return false;
    if (secondsFromStart < 0)
        return fail("A position cannot lie before the start.");
    std::int64_t target = std::int64_t(secondsFromStart) * Second;
    if (m_length)
        target = std::min(target, *m_length);
    m_position = target;
    m_moving = false;
    m_stamp = wire::monotonicNow();
    setState(m_state == Standing::Ended ? Standing::Playing : m_state == Standing::Stopped ? Standing::Paused : m_state);
    send(command(Command::Kind::Seek, secondsFromStart));
    return true;
}

bool EngineClient::Volume(int hundredthsOfDb)
{
    if (hundredthsOfDb > 0)
        return fail("The volume cannot go above full.");
    m_volumeDb = hundredthsOfDb;
    send(command(Command::Kind::Volume, hundredthsOfDb));
    return true;
}

std::optional<int> EngineClient::Balance()
{
    return m_balanceDb;
}

bool EngineClient::Balance(int hundredthsOfDb)
{
    if (hundredthsOfDb < LowestBalance || hundredthsOfDb > HighestBalance)
        return fail("The balance lies outside -10000 to 10000.");
    m_balanceDb = hundredthsOfDb;
    send(command(Command::Kind::Balance, hundredthsOfDb));
    return true;
}

std::optional<bool> EngineClient::Mute()
{
    return m_muted;
}

bool EngineClient::Mute(bool muted)
{
    m_muted = muted;
    send(command(Command::Kind::Mute, muted ? 1 : 0));
    return true;
}

std::string EngineClient::CurrentFile() const
{
    return m_history.current();
}

std::string EngineClient::LastError() const
{
    return m_error;
}

int EngineClient::Observe(Observer observer)
{
    return m_observers.add(std::move(observer));
}

void EngineClient::Unobserve(int id)
{
    m_observers.remove(id);
}

// Events go out later, through the post, never from inside the call that caused them.
void EngineClient::tell(EngineEvent::Kind kind, std::uint64_t ticket, std::string reason)
{
    m_post([self = std::weak_ptr<EngineClient *>(m_self),
            event = EngineEvent{kind, ticket, std::move(reason)}] {
        if (const std::shared_ptr<EngineClient *> client = self.lock())
            (*client)->deliver(event);
    });
}

void EngineClient::deliver(const EngineEvent &event)
{
    m_observers.deliver(event);
}

// A process is dropped only once the event loop is back, never while it reads its socket.
void EngineClient::retire(std::unique_ptr<EngineProcess> process)
{
    if (!process)
        return;
    m_retired.push_back(std::move(process));
    if (m_retired.size() == 1)
        QTimer::singleShot(0, [self = std::weak_ptr<EngineClient *>(m_self)] {
            if (const std::shared_ptr<EngineClient *> client = self.lock())
                (*client)->m_retired.clear();
        });
}

void EngineClient::startSpare()
{
    m_spareDue.stop();
    if (m_spare)
        return;
    m_spare = EngineProcess::start(m_program, m_startError);
    if (!m_spare)
        return;
    const EngineProcess *spare = m_spare.get();
    m_spare->listen([this, spare](const Report &report) { dispatch(spare, report); },
                    [this, spare] { lost(spare); });
}

// A spare's start takes some 80 ms of a core: it waits until the new file's sound is heard
// moving, or a while when it is not played, so that it never holds up the first sound.
void EngineClient::startSpareSoon()
{
    if (!m_spare)
        m_spareDue.start(SpareAfterMs);
}

std::unique_ptr<EngineProcess> EngineClient::takeSpare(std::string &reason)
{
    if (!m_spare)
        startSpare();
    if (!m_spare)
        reason = m_startError;
    return std::move(m_spare);
}

void EngineClient::dispatch(const EngineProcess *process, const Report &report)
{
    if (process == m_loading.get())
        onLoadReport(report);
    else if (process == m_playing.get())
        onReport(report);
}

void EngineClient::lost(const EngineProcess *process)
{
    if (process == m_spare.get()) {
        retire(std::move(m_spare));
    } else if (process == m_loading.get()) {
        loadFailed("The sound engine stopped while it loaded the file.");
    } else if (process == m_playing.get()) {
        if (m_state == Standing::Loading || m_state == Standing::Broken) {
            retire(std::move(m_playing));
            return;
        }
        if (m_load && !m_load->replacement) {
            // Another file is on its way; should it fail, this one is taken over then.
            m_lostDuringLoad = true;
            return;
        }
        replace("The sound engine stopped.");
    }
}
