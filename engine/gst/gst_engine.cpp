#include "engine/gst/gst_engine.h"

#include "engine/gst/gst_start.h"
#include "engine/gst/pipeline.h"

#include <gst/gst.h>

#include <algorithm>

namespace {

constexpr int LowestBalance = -10000;
constexpr int HighestBalance = 10000;

double seconds(std::int64_t nanoseconds)
{
    return double(nanoseconds) / GST_SECOND;
}

} // namespace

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
    return true;
}

void GstEngine::applySettings(const Pipeline &pipeline)
{
    setVolume(pipeline.output(), m_volumeDb);
    setBalance(pipeline.output(), m_balanceDb);
    setMute(pipeline.output(), m_muted);
}

bool GstEngine::Play()
{
    std::lock_guard lock(m_mutex);
    if (!usable())
        return false;
    const bool fromStart = m_state == EngineState::Ended;
    if (fromStart)
        ++m_seeksWritten;
    if (moveTo(EngineState::Playing))
        tell(EngineEvent::Kind::StateChanged);
    onPlaying([this, fromStart](Pipeline &p) {
        if (fromStart)
            seekTo(p, 0);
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
    ++m_seeksWritten;
    if (moveTo(EngineState::Stopped))
        tell(EngineEvent::Kind::StateChanged);
    onPlaying([this](Pipeline &p) {
        p.pause();
        seekTo(p, 0);
        // Stopping is no seek of the caller's.
        m_seekSent = false;
    });
    return true;
}

PlaybackState GstEngine::State() const
{
    std::lock_guard lock(m_mutex);
    return playbackStateOf(m_state);
}

EngineState GstEngine::Stage() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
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
    std::int64_t target = std::int64_t(secondsFromStart) * GST_SECOND;
    if (m_length)
        target = std::min(target, *m_length);
    m_seekTarget = target;
    m_lastPosition = target;
    ++m_seeksWritten;
    const bool moved = moveTo(m_state == EngineState::Ended ? EngineState::Playing
                              : m_state == EngineState::Stopped ? EngineState::Paused
                                                                : m_state);
    if (moved)
        tell(EngineEvent::Kind::StateChanged);
    onPlaying([this, target](Pipeline &p) {
        if (seekTo(p, target))
            return;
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

std::string GstEngine::LastError() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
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

// On the engine's thread. The count goes up before the flush, so whatever the pipeline says
// after it carries the new count.
bool GstEngine::seekTo(Pipeline &pipeline, std::int64_t nanoseconds)
{
    {
        // A seek written for the pipeline before is not counted twice.
        std::lock_guard lock(m_mutex);
        m_seeks = std::min(m_seeks + 1, m_seeksWritten);
    }
    m_seekSent = pipeline.seek(nanoseconds);
    return m_seekSent;
}

// The playing pipeline's messages come to handleMessage on this thread, stamped with the
// seeks sent by the time each was posted.
void GstEngine::follow()
{
    const std::uint64_t generation = ++m_generation;
    m_playing->watch([this, generation](GstMessage *message) {
        gst_message_ref(message);
        m_thread.post([this, generation, seeks = m_seeks.load(), message] {
            handleMessage(generation, seeks, message);
            gst_message_unref(message);
        });
    });
}

// The queries run without the lock: only this thread replaces the pipeline playing.
void GstEngine::handleMessage(std::uint64_t generation, std::uint64_t seeks, GstMessage *message)
{
    if (generation != m_generation || !m_playing)
        return;
    // News from before the newest seek: the pipeline has moved on, or is about to.
    bool stale;
    {
        std::lock_guard lock(m_mutex);
        stale = seeks != m_seeksWritten;
    }
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        std::unique_ptr<Pipeline> broken;
        std::string reason;
        {
            std::lock_guard lock(m_mutex);
            m_error = reason = "The file cannot be played: " + errorText(message);
            m_state = EngineState::Broken;
            broken = std::move(m_playing);
        }
        dispose(std::move(broken));
        tell(EngineEvent::Kind::StateChanged);
        tell(EngineEvent::Kind::GaveUp, 0, reason);
        break;
    }
    case GST_MESSAGE_EOS: {
        if (stale)
            break;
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
    case GST_MESSAGE_TAG: {
        // A stream may name what plays as it goes (a radio's next song).
        TrackTags tags = m_playing->tags();
        bool changed = false;
        {
            std::lock_guard lock(m_mutex);
            changed = tags != m_tags;
            m_tags = std::move(tags);
        }
        if (changed)
            tell(EngineEvent::Kind::TagsChanged);
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
    case GST_MESSAGE_ASYNC_DONE: {
        const bool landed = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE && !stale;
        // The seek took effect once the pipeline has prerolled where it landed.
        if (landed && m_seekSent) {
            m_seekSent = false;
            tell(EngineEvent::Kind::Seeked);
        }
        const std::optional<std::int64_t> length = m_playing->duration();
        std::lock_guard lock(m_mutex);
        if (landed)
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
