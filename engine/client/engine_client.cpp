#include "engine/client/engine_client.h"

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

EngineClient::EngineClient(EnginePrograms programs, EnginePost post)
    : m_programs(std::move(programs))
    , m_post(std::move(post))
    , m_self(std::make_shared<EngineClient *>(this))
{
    m_giveUp.setSingleShot(true);
    m_answerDue.setSingleShot(true);
    QObject::connect(&m_answerDue, &QTimer::timeout, [this] { unanswered("did not answer when handed a file"); });
    m_watchdog.setSingleShot(true);
    m_spareDue.setSingleShot(true);
    QObject::connect(&m_spareDue, &QTimer::timeout, [this] { startSpare(); });
    m_nameDue.setSingleShot(true);
    QObject::connect(&m_nameDue, &QTimer::timeout, [this] { nameSound(); });
    QObject::connect(&m_giveUp, &QTimer::timeout, [this] {
        // A file loaded whose output never reached the sound server is refused for that.
        if (m_load && m_load->loaded) {
            loadFailed("The sound server does not answer.");
            return;
        }
        if (m_loading)
            m_loading->killHung("said nothing for 10 s while it loaded a file");
        loadFailed("The file does not load: it was given up after 10 seconds without progress.");
    });
    QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
        if (m_output)
            m_output->killHung("stopped answering while it played");
        outputLost("The sound output stopped answering.");
    });
    m_outputRetry.setSingleShot(true);
    QObject::connect(&m_outputRetry, &QTimer::timeout, [this] { retryOutput(); });
    m_soundDue.setSingleShot(true);
    QObject::connect(&m_soundDue, &QTimer::timeout, [this] {
        // A new file on its way gets its own verdict.
        if (m_load && !m_load->replacement) {
            awaitSound(false);
            return;
        }
        dropLoad();
        if (m_state != Standing::Loading && m_state != Standing::Broken)
            giveUp("The sound server does not answer.");
    });
    // GStreamer starts in the spare, and the output reaches the sound server, while the user
    // still chooses a file: neither holds up the first sound.
    startSpare();
    std::string reason;
    startOutput(reason);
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

// While a decoder takes over from one that was lost, it gets the commands.
EngineProcess *EngineClient::decoder() const
{
    if (m_load && m_load->replacement)
        return m_loading.get();
    return m_playing.get();
}

void EngineClient::toDecoder(Command c)
{
    c.sequence = ++m_sequence;
    if (EngineProcess *process = decoder())
        process->send(c);
}

void EngineClient::toOutput(Command c)
{
    c.sequence = ++m_sequence;
    if (m_output)
        m_output->send(c);
    const bool setting = c.kind == Command::Kind::Volume || c.kind == Command::Kind::Balance
                         || c.kind == Command::Kind::Mute || c.kind == Command::Kind::Names;
    // Any other command may move or hold the sound: it is heard moving again only later.
    if (!setting)
        m_heardMoving = false;
}

// Each jump is a new sound: the output drops what it holds and takes only the frames the
// decoder makes after it.
void EngineClient::jump(int secondsFromStart, Command::Kind outputKind)
{
    std::int64_t target = std::int64_t(secondsFromStart) * Second;
    if (m_length)
        target = std::min(target, *m_length);
    m_epoch = ++m_lastEpoch;
    m_received = target;
    Command toSeek = command(Command::Kind::Seek, secondsFromStart);
    toSeek.epoch = m_epoch;
    toDecoder(toSeek);
    Command flush = command(outputKind);
    flush.epoch = m_epoch;
    flush.position = target;
    toOutput(flush);
    // A decoder lost after its last frame was sent is missed only now.
    if (!decoder() && !m_load)
        replace("The sound engine stopped.", target, true, true);
}

bool EngineClient::Play()
{
    if (!usable())
        return false;
    const bool fromStart = m_state == Standing::Ended;
    m_position = fromStart ? 0 : heardAt();
    m_moving = false;
    m_stamp = wire::monotonicNow();
    setState(Standing::Playing);
    if (fromStart)
        jump(0, Command::Kind::Seek);
    toOutput(command(Command::Kind::Play));
    return true;
}

// An ended file cannot be paused: play starts it over.
bool EngineClient::Pause()
{
    if (!usable())
        return false;
    if (m_state != Standing::Ended) {
        m_position = heardAt();
        m_moving = false;
        setState(Standing::Paused);
        toOutput(command(Command::Kind::Pause));
    }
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
    jump(0, Command::Kind::Stop);
    return true;
}

PlaybackState EngineClient::State() const
{
    switch (m_state) {
    case Standing::Playing:
        return m_awaitingSound ? PlaybackState::Paused : PlaybackState::Playing;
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
        return seconds(shownAt());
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
    jump(secondsFromStart, Command::Kind::Seek);
    m_seekEpoch = m_epoch;
    // Seeking an ended file plays it: the output, left at the end, is told so.
    if (m_state == Standing::Playing)
        toOutput(command(Command::Kind::Play));
    return true;
}

bool EngineClient::Volume(int hundredthsOfDb)
{
    if (hundredthsOfDb > 0)
        return fail("The volume cannot go above full.");
    m_volumeDb = hundredthsOfDb;
    toOutput(command(Command::Kind::Volume, hundredthsOfDb));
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
    toOutput(command(Command::Kind::Balance, hundredthsOfDb));
    return true;
}

std::optional<bool> EngineClient::Mute()
{
    return m_muted;
}

bool EngineClient::Mute(bool muted)
{
    m_muted = muted;
    toOutput(command(Command::Kind::Mute, muted ? 1 : 0));
    return true;
}

TrackTags EngineClient::Tags() const
{
    return m_tags;
}

// The sound server shows the stream by the file's title and artists, or by its name.
void EngineClient::nameSound()
{
    std::string title = m_tags.title;
    if (title.empty()) {
        const std::string file = CurrentFile();
        title = cleanTag(file.substr(file.find_last_of('/') + 1));
    }
    std::string artists;
    for (const std::string &artist : m_tags.artists)
        artists += (artists.empty() ? "" : ", ") + artist;
    Command names = command(Command::Kind::Names);
    names.name = title + '\t' + artists;
    toOutput(names);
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
    m_spare = EngineProcess::start(m_programs.decoder, true, m_startError);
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
    if (process == m_output.get())
        onOutputReport(report);
    else if (report.kind == Report::Kind::Ready)
        return;
    else if (process == m_loading.get())
        onLoadReport(report);
    else if (process == m_playing.get())
        onDecoderReport(report);
}

void EngineClient::lost(const EngineProcess *process)
{
    if (process == m_output.get()) {
        outputLost(m_output->failure().empty() ? "The sound output stopped." : m_output->failure());
    } else if (process == m_spare.get()) {
        retire(std::move(m_spare));
    } else if (process == m_loading.get()) {
        // A spare lost before it answered is tried once more afresh: a crash of the
        // session's processes takes the spare with the one playing.
        if (m_load && !m_load->answered && !m_load->retried)
            unanswered("ended before it loaded the file");
        else
            loadFailed("The sound engine stopped while it loaded the file.");
    } else if (process == m_playing.get()) {
        // The output tells where its sound stopped, and the decoder is replaced from there;
        // one that sent all its sound is missed only at the next jump.
        m_playing->kill();
        retire(std::move(m_playing));
    }
}
