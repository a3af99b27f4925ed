#include "engine/gst/gst_engine.h"

#include "engine/gst/file_check.h"
#include "engine/gst/pipeline.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

// A load that makes no progress for this long is given up: storage that stopped answering,
// or a decoder that lost the error of a broken file.
constexpr auto GiveUpAfter = std::chrono::seconds(10);
// How often the position of a file playing is looked at: a position that stood still since
// the last look means the sound stopped.
constexpr auto OutputLook = std::chrono::milliseconds(500);
constexpr std::size_t HistoryLimit = 1000;
constexpr int LowestBalance = -10000;
constexpr int HighestBalance = 10000;
// The engine thread's alarm slots.
enum AlarmSlot { LoadAlarm, OutputAlarm };
const char *const NoOutput = "There is no audio output: no sound server or sound device was found.";

std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// mpg123 decodes MP3 with far less memory than libav's decoder, which would win the tie
// between the two equal ranks by its name.
void preferMpg123()
{
    GstPluginFeature *feature = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec");
    if (!feature)
        return;
    gst_plugin_feature_set_rank(feature, GST_RANK_SECONDARY);
    gst_object_unref(feature);
}

// GStreamer reads its plugin registry, and rebuilds it after an upgrade, here: on the
// engine's thread, never the window's. The sound server sees the program under its name.
std::string startGstreamer()
{
    static std::string error;
    static std::once_flag once;
    std::call_once(once, [] {
        GError *e = nullptr;
        if (!gst_init_check(nullptr, nullptr, &e)) {
            error = std::string("GStreamer cannot start: ") + (e ? e->message : "unknown error");
            g_clear_error(&e);
            return;
        }
        g_set_application_name("ZEV PLAYER");
        preferMpg123();
        // What the first file needs, while the user still chooses one: the plugins that find
        // a file's type and read MP3, the player's chief format, and those of every pipeline
        // (playbin, the output chain, the desktop's sound server). Loading them at the play
        // command would hold up the first sound by about 8 ms.
        for (const char *name : {"typefindfunctions", "id3demux", "audioparsers", "mpg123",
                                 "playback", "coreelements", "audioconvert", "volume", "audiofx",
                                 "audioresample", "autodetect", "pulseaudio"}) {
            if (GstPlugin *plugin = gst_plugin_load_by_name(name))
                gst_object_unref(plugin);
        }
    });
    return error;
}

double seconds(std::int64_t nanoseconds)
{
    return double(nanoseconds) / GST_SECOND;
}

} // namespace

// One load: the names to try in turn (Previous tries older files until one plays), and the
// signs between its thread and the engine's.
struct GstEngine::Load
{
    std::uint64_t ticket = 0;
    std::vector<std::string> names;
    bool play = false;
    // The history index of names[0], for loads from the history.
    std::size_t newest = 0;
    bool fromHistory = false;
    // Set for the load that takes over from a stalled output: where it goes on.
    std::optional<std::int64_t> resumeAt;
    std::atomic<bool> abandoned{false};
    std::atomic<std::int64_t> progress{now()};
};

GstEngine::GstEngine(EnginePost post, Setup setup)
    : m_post(std::move(post))
    , m_setup(std::move(setup))
    , m_self(std::make_shared<GstEngine *>(this))
    , m_weakSelf(m_self)
{
    std::string reason;
    if (!m_thread.start(reason))
        m_startError = reason;
    else
        m_thread.post([this] { start(); });
}

GstEngine::~GstEngine()
{
    m_self.reset();
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        abandonLoad();
    }
    // Loads end at once when abandoned, but for a read that storage still holds.
    m_jobs.waitAll();
    m_thread.post([this] {
        std::unique_ptr<Pipeline> last;
        std::lock_guard lock(m_mutex);
        last = std::move(m_playing);
    });
    m_thread.stop();
    m_jobs.waitAll();
}

void GstEngine::start()
{
    const std::string error = startGstreamer();
    std::lock_guard lock(m_mutex);
    m_startError = error;
}

bool GstEngine::fail(const std::string &reason)
{
    m_error = reason;
    return false;
}

// With the lock held: a file is there to play.
bool GstEngine::usable()
{
    if (m_state == EngineState::Empty)
        return fail("No file is open.");
    return m_state != EngineState::Broken;
}

// With the lock held; says whether the state changed.
bool GstEngine::moveTo(EngineState state)
{
    if (state == m_state || !canMove(m_state, state))
        return false;
    m_state = state;
    if (state == EngineState::Playing)
        m_thread.post([this] { watchOutput(); });
    return true;
}

void GstEngine::applySettings(const Pipeline &pipeline)
{
    setVolume(pipeline.output(), m_volumeDb);
    setBalance(pipeline.output(), m_balanceDb);
    setMute(pipeline.output(), m_muted);
}

// With the lock held.
std::shared_ptr<GstEngine::Load> GstEngine::beginLoad(std::vector<std::string> names, bool play,
                                                      std::size_t newest)
{
    abandonLoad();
    auto load = std::make_shared<Load>();
    load->ticket = ++m_lastTicket;
    load->names = std::move(names);
    load->play = play;
    load->newest = newest;
    m_load = load;
    m_thread.post([this, load] { startLoad(load); });
    return load;
}

// With the lock held.
void GstEngine::abandonLoad()
{
    if (m_load)
        m_load->abandoned = true;
    m_load.reset();
}

std::uint64_t GstEngine::Open(const std::string &fileName)
{
    std::lock_guard lock(m_mutex);
    if (!m_startError.empty()) {
        fail(m_startError);
        return 0;
    }
    return beginLoad({fileName}, false, 0)->ticket;
}

std::uint64_t GstEngine::Previous()
{
    std::lock_guard lock(m_mutex);
    if (!m_startError.empty() || m_history.empty()) {
        fail(m_startError.empty() ? "No file is open." : m_startError);
        return 0;
    }
    // At the first file, or with the current one broken, the current file plays again.
    if (m_current == 0 && m_playing && m_state != EngineState::Broken) {
        abandonLoad();
        const std::uint64_t ticket = ++m_lastTicket;
        // Reads give the start until the pipeline is there.
        m_seekTarget = 0;
        const bool moved = moveTo(EngineState::Playing);
        onPlaying([](Pipeline &p) {
            p.seek(0);
            p.play();
        });
        tell(EngineEvent::Kind::Loaded, ticket);
        if (moved)
            tell(EngineEvent::Kind::StateChanged);
        return ticket;
    }
    const std::size_t newest = m_state == EngineState::Broken || !m_playing ? m_current : m_current - 1;
    std::vector<std::string> names;
    for (std::size_t i = newest + 1; i-- > 0;)
        names.push_back(m_history[i]);
    auto load = beginLoad(std::move(names), true, newest);
    load->fromHistory = true;
    return load->ticket;
}

bool GstEngine::Play()
{
    std::lock_guard lock(m_mutex);
    if (!usable())
        return false;
    const bool fromStart = m_state == EngineState::Ended;
    if (moveTo(EngineState::Playing))
        tell(EngineEvent::Kind::StateChanged);
    onPlaying([fromStart](Pipeline &p) {
        if (fromStart)
            p.seek(0);
        p.play();
    });
    return true;
}

bool GstEngine::Pause()
{
    std::lock_guard lock(m_mutex);
    if (!usable())
        return false;
    if (moveTo(EngineState::Paused))
        tell(EngineEvent::Kind::StateChanged);
    onPlaying([](Pipeline &p) { p.pause(); });
    return true;
}

// Stopped is paused at the start, so the length stays known and Play begins again there.
bool GstEngine::Stop()
{
    std::lock_guard lock(m_mutex);
    abandonLoad();
    if (m_state == EngineState::Empty || m_state == EngineState::Broken)
        return true;
    m_seekTarget.reset();
    if (moveTo(EngineState::Stopped))
        tell(EngineEvent::Kind::StateChanged);
    onPlaying([](Pipeline &p) {
        p.pause();
        p.seek(0);
    });
    return true;
}

PlaybackState GstEngine::State() const
{
    std::lock_guard lock(m_mutex);
    return playbackStateOf(m_state);
}

std::optional<double> GstEngine::Duration()
{
    std::lock_guard lock(m_mutex);
    if (!usable())
        return std::nullopt;
    if (!m_length) {
        fail("The length of the file is not known yet.");
        return std::nullopt;
    }
    return seconds(*m_length);
}

std::optional<double> GstEngine::CurrentPosition()
{
    std::lock_guard lock(m_mutex);
    switch (m_state) {
    case EngineState::Empty:
    case EngineState::Stopped:
        return 0.0;
    case EngineState::Broken:
        fail(m_error);
        return std::nullopt;
    default:
        break;
    }
    if (m_seekTarget)
        return seconds(*m_seekTarget);
    if (m_state != EngineState::Ended && m_playing) {
        if (const std::optional<std::int64_t> position = m_playing->position())
            m_lastPosition = *position;
    }
    return seconds(m_lastPosition);
}

bool GstEngine::CurrentPosition(int secondsFromStart)
{
    std::lock_guard lock(m_mutex);
    if (!usable())
        return false;
    if (secondsFromStart < 0)
        return fail("A position cannot lie before the start.");
    // A fresh output would start where the sound stopped, not where it was written to go.
    if (m_load && m_load->resumeAt)
        abandonLoad();
    std::int64_t target = std::int64_t(secondsFromStart) * GST_SECOND;
    if (m_length)
        target = std::min(target, *m_length);
    m_seekTarget = target;
    m_lastPosition = target;
    const bool moved = moveTo(m_state == EngineState::Ended ? EngineState::Playing
                              : m_state == EngineState::Stopped ? EngineState::Paused
                                                                : m_state);
    if (moved)
        tell(EngineEvent::Kind::StateChanged);
    onPlaying([this, target](Pipeline &p) {
        if (p.seek(target)) {
            tell(EngineEvent::Kind::Seeked);
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_seekTarget == target)
            m_seekTarget.reset();
        fail("The player cannot move to that position.");
    });
    return true;
}

bool GstEngine::Volume(int hundredthsOfDb)
{
    std::lock_guard lock(m_mutex);
    if (hundredthsOfDb > 0)
        return fail("The volume cannot go above full.");
    m_volumeDb = hundredthsOfDb;
    if (m_playing)
        setVolume(m_playing->output(), hundredthsOfDb);
    return true;
}

std::optional<int> GstEngine::Balance()
{
    std::lock_guard lock(m_mutex);
    return m_balanceDb;
}

bool GstEngine::Balance(int hundredthsOfDb)
{
    std::lock_guard lock(m_mutex);
    if (hundredthsOfDb < LowestBalance || hundredthsOfDb > HighestBalance)
        return fail("The balance lies outside -10000 to 10000.");
    m_balanceDb = hundredthsOfDb;
    if (m_playing)
        setBalance(m_playing->output(), hundredthsOfDb);
    return true;
}

std::optional<bool> GstEngine::Mute()
{
    std::lock_guard lock(m_mutex);
    return m_muted;
}

bool GstEngine::Mute(bool muted)
{
    std::lock_guard lock(m_mutex);
    m_muted = muted;
    if (m_playing)
        setMute(m_playing->output(), muted);
    return true;
}

std::string GstEngine::CurrentFile() const
{
    std::lock_guard lock(m_mutex);
    return m_history.empty() ? std::string() : m_history[m_current];
}

std::string GstEngine::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

int GstEngine::Observe(Observer observer)
{
    m_observers.emplace(++m_lastObserver, std::move(observer));
    return m_lastObserver;
}

void GstEngine::Unobserve(int id)
{
    m_observers.erase(id);
}

// Any thread.
void GstEngine::tell(EngineEvent::Kind kind, std::uint64_t ticket, std::string reason)
{
    m_post([self = m_weakSelf, event = EngineEvent{kind, ticket, std::move(reason)}] {
        if (const std::shared_ptr<GstEngine *> engine = self.lock())
            (*engine)->deliver(event);
    });
}

void GstEngine::deliver(const EngineEvent &event)
{
    std::vector<int> ids;
    for (const auto &entry : m_observers)
        ids.push_back(entry.first);
    for (int id : ids) {
        const auto found = m_observers.find(id);
        if (found == m_observers.end())
            continue;
        const Observer observer = found->second;
        observer(event);
    }
}

// The step runs on the engine's thread, on whatever plays by then. Only that thread replaces
// the pipeline playing, so it uses it without the lock, which a stuck stream could hold.
void GstEngine::onPlaying(std::function<void(Pipeline &)> step)
{
    m_thread.post([this, step = std::move(step)] {
        if (m_playing)
            step(*m_playing);
    });
}

void GstEngine::startLoad(const std::shared_ptr<Load> &load)
{
    std::string reason;
    {
        std::lock_guard lock(m_mutex);
        if (load != m_load)
            return;
        reason = m_startError;
    }
    if (reason.empty() && m_jobs.start([this, load] { runLoad(load); }, reason)) {
        watchProgress(load);
        return;
    }
    answerFailure(load, reason, 0);
}

// Gives the load up once it has made no progress for a while.
void GstEngine::watchProgress(const std::shared_ptr<Load> &load)
{
    const Clock::time_point deadline =
        Clock::time_point(std::chrono::nanoseconds(load->progress.load())) + GiveUpAfter;
    m_thread.setAlarm(LoadAlarm, deadline, [this, load, deadline] {
        if (Clock::now() < deadline)
            return;
        if (Clock::now() - Clock::time_point(std::chrono::nanoseconds(load->progress.load()))
            < GiveUpAfter) {
            std::lock_guard lock(m_mutex);
            if (load == m_load)
                watchProgress(load);
            return;
        }
        answerFailure(load, "The file does not load: it was given up after 10 seconds without progress.",
                      0);
    });
}

void GstEngine::runLoad(const std::shared_ptr<Load> &load)
{
    std::string reason;
    std::size_t tried = 0;
    for (const std::string &name : load->names) {
        if (load->abandoned)
            return;
        CheckedFile file(name);
        load->progress = now();
        reason = file.reason();
        if (reason.empty()) {
            if (m_setup.afterCheck)
                m_setup.afterCheck(name);
            auto pipeline = std::make_unique<Pipeline>(
                file.uri(), m_setup.makeSink ? m_setup.makeSink() : nullptr);
            if (pipeline->failed()) {
                reason = "GStreamer lacks a part the player needs (playbin, audioconvert, "
                         "capsfilter, volume, audiopanorama, audioresample or autoaudiosink).";
                break;
            }
            {
                std::lock_guard lock(m_mutex);
                applySettings(*pipeline);
            }
            if (pipeline->preroll(load->abandoned, load->progress, reason,
                                  load->resumeAt.value_or(0))) {
                m_thread.post([this, load, path = file.path(), tried,
                               raw = pipeline.release()] {
                    switchIn(load, std::unique_ptr<Pipeline>(raw), path, tried);
                });
                return;
            }
            // With no output, no other file would play either.
            if (load->abandoned || reason == NoOutput)
                break;
        }
        ++tried;
    }
    if (!load->abandoned)
        m_thread.post([this, load, reason, tried] { answerFailure(load, reason, tried); });
}

void GstEngine::switchIn(const std::shared_ptr<Load> &load, std::unique_ptr<Pipeline> pipeline,
                         const std::string &path, std::size_t tried)
{
    std::unique_lock lock(m_mutex);
    if (load != m_load || m_closing) {
        lock.unlock();
        dispose(std::move(pipeline));
        return;
    }
    m_load.reset();
    m_thread.setAlarm(LoadAlarm, {}, {});
    applySettings(*pipeline);
    if (load->resumeAt) {
        lock.unlock();
        takeOver(load, std::move(pipeline));
        return;
    }
    std::unique_ptr<Pipeline> old = std::move(m_playing);
    m_playing = std::move(pipeline);
    if (load->fromHistory) {
        // The files skipped on the way back are gone or broken.
        const std::size_t found = load->newest - tried;
        m_history.erase(m_history.begin() + std::ptrdiff_t(found + 1),
                        m_history.begin() + std::ptrdiff_t(load->newest + 1));
        m_current = found;
    } else if (m_history.empty() || m_history.back() != path) {
        m_history.push_back(path);
        if (m_history.size() > HistoryLimit)
            m_history.erase(m_history.begin());
        m_current = m_history.size() - 1;
    } else {
        m_current = m_history.size() - 1;
    }
    m_length.reset();
    m_seekTarget.reset();
    m_lastPosition = 0;
    m_state = load->play ? EngineState::Playing : EngineState::Stopped;
    lock.unlock();

    dispose(std::move(old));
    follow();
    if (load->play) {
        m_playing->play();
        watchOutput();
    }
    const std::optional<std::int64_t> length = m_playing->duration();
    const bool lengthKnown = length.has_value();
    lock.lock();
    if (!m_length)
        m_length = length;
    lock.unlock();
    tell(EngineEvent::Kind::Loaded, load->ticket);
    tell(EngineEvent::Kind::StateChanged);
    if (lengthKnown)
        tell(EngineEvent::Kind::LengthChanged);
}

// The fresh pipeline, prerolled where the stalled one stands, replaces it.
void GstEngine::takeOver(const std::shared_ptr<Load> &load, std::unique_ptr<Pipeline> pipeline)
{
    // Storage that answers again lets the stalled one go on by itself meanwhile.
    if (!m_playing || m_playing->position() != load->resumeAt) {
        dispose(std::move(pipeline));
        return;
    }
    bool play = false;
    bool tookOver = false;
    {
        std::lock_guard lock(m_mutex);
        // A file that reached its end meanwhile stays there.
        play = m_state == EngineState::Playing;
        tookOver = play || m_state == EngineState::Paused;
        if (tookOver) {
            std::swap(m_playing, pipeline);
            m_lastPosition = *load->resumeAt;
        }
    }
    // The one left over: the stalled pipeline, or the fresh one when it came too late.
    dispose(std::move(pipeline));
    if (!tookOver)
        return;
    follow();
    if (play)
        m_playing->play();
}

// The playing pipeline's messages come to handleMessage on this thread.
void GstEngine::follow()
{
    const std::uint64_t generation = ++m_generation;
    m_playing->watch([this, generation](GstMessage *message) {
        gst_message_ref(message);
        m_thread.post([this, generation, message] {
            handleMessage(generation, message);
            gst_message_unref(message);
        });
    });
}

void GstEngine::watchOutput()
{
    if (m_watchingOutput)
        return;
    m_watchingOutput = true;
    m_heardAt.reset();
    m_thread.setAlarm(OutputAlarm, Clock::now() + OutputLook, [this] { lookAtOutput(); });
}

// A position that stood still for a whole look, with no seek or load under way, is a stalled
// output. The queries run without the lock: only this thread replaces the pipeline playing.
void GstEngine::lookAtOutput()
{
    m_watchingOutput = false;
    bool busy;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != EngineState::Playing || !m_playing)
            return;
        busy = m_seekTarget || m_load;
    }
    const std::optional<std::int64_t> position = busy ? std::nullopt : m_playing->position();
    if (position && position == m_heardAt && position != m_restartedAt) {
        m_restartedAt = position;
        std::lock_guard lock(m_mutex);
        if (m_state == EngineState::Playing && !m_seekTarget && !m_load)
            beginLoad({m_history[m_current]}, true, 0)->resumeAt = position;
    }
    watchOutput();
    m_heardAt = position;
}

void GstEngine::answerFailure(const std::shared_ptr<Load> &load, const std::string &reason,
                              std::size_t skipped)
{
    {
        std::lock_guard lock(m_mutex);
        if (load != m_load)
            return;
        abandonLoad();
        m_thread.setAlarm(LoadAlarm, {}, {});
        // The stalled output stays; it may yet go on by itself.
        if (load->resumeAt)
            return;
        m_error = reason;
        if (load->fromHistory && skipped > 0) {
            const std::size_t first = load->newest + 1 - skipped;
            m_history.erase(m_history.begin() + std::ptrdiff_t(first),
                            m_history.begin() + std::ptrdiff_t(load->newest + 1));
            m_current = m_current > load->newest ? m_current - skipped : first > 0 ? first - 1 : 0;
        }
    }
    tell(EngineEvent::Kind::LoadFailed, load->ticket, reason);
}

// The queries run without the lock: only this thread replaces the pipeline playing.
void GstEngine::handleMessage(std::uint64_t generation, GstMessage *message)
{
    if (generation != m_generation || !m_playing)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        std::unique_ptr<Pipeline> broken;
        {
            std::lock_guard lock(m_mutex);
            m_error = "The file cannot be played: " + errorText(message);
            m_state = EngineState::Broken;
            broken = std::move(m_playing);
        }
        dispose(std::move(broken));
        tell(EngineEvent::Kind::StateChanged);
        break;
    }
    case GST_MESSAGE_EOS: {
        // Only an estimate was known for a file without a length header; now it is exact.
        const std::optional<std::int64_t> end = m_playing->position();
        bool lengthChanged = false;
        bool moved = false;
        {
            std::lock_guard lock(m_mutex);
            lengthChanged = end && *end > 0 && end != m_length;
            if (lengthChanged)
                m_length = end;
            m_lastPosition = m_length.value_or(m_lastPosition);
            m_seekTarget.reset();
            moved = moveTo(EngineState::Ended);
        }
        if (lengthChanged)
            tell(EngineEvent::Kind::LengthChanged);
        if (moved) {
            tell(EngineEvent::Kind::Ended);
            tell(EngineEvent::Kind::StateChanged);
        }
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
    case GST_MESSAGE_ASYNC_DONE: {
        const std::optional<std::int64_t> length = m_playing->duration();
        std::lock_guard lock(m_mutex);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE)
            m_seekTarget.reset();
        if (!length || length == m_length || m_state == EngineState::Ended)
            break;
        m_length = length;
        // A position written before the length was known stays within it.
        if (m_seekTarget && *m_seekTarget > *length)
            m_seekTarget = length;
        tell(EngineEvent::Kind::LengthChanged);
        break;
    }
    default:
        break;
    }
}

// A pipeline may be stuck in a read: it is torn down on a thread of its own.
void GstEngine::dispose(std::unique_ptr<Pipeline> pipeline)
{
    if (!pipeline)
        return;
    bool closing;
    {
        std::lock_guard lock(m_mutex);
        closing = m_closing;
    }
    std::string reason;
    Pipeline *raw = pipeline.release();
    if (closing || !m_jobs.start([raw] { delete raw; }, reason))
        delete raw;
}

MediaEngine *zevCreateDesktopEngine(const EnginePost *post)
{
    try {
        return new GstEngine(*post);
    } catch (const std::exception &) {
        return nullptr;
    }
}
