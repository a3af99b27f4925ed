/*
 * Carries a file from the open command to the playing pipeline. beginLoad makes the new load
 * current and posts startLoad, which gives runLoad a thread of its own and sets an alarm on its
 * progress. runLoad tries the names in turn and posts the outcome back to the engine's thread, as
 * switchIn or answerFailure. m_load, under m_mutex, names the one load that still counts: each
 * step on the engine's thread compares its own load with it, so late results of a replaced load
 * change nothing.
 */
#include "engine/gst/load.h"

#include "engine/gst/gst_start.h"
#include "engine/gst/pipeline.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// A load that makes no progress for this long is given up: storage that stopped answering,
// or a decoder that lost the error of a broken file.
constexpr auto GiveUpAfter = std::chrono::seconds(10);
const char *const NoOutput = "There is no audio output: no sound server or sound device was found.";

} // namespace

std::int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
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
    // The task may be picked up at once, but startLoad first needs m_mutex, which the caller still
    // holds. Until the caller releases it, fields such as opened, from and fromHistory can still
    // be filled in.
    m_thread.post([this, load] { startLoad(load); });
    return load;
}

// With the lock held.
void GstEngine::abandonLoad()
{
    // The flag reaches the load's own thread, which may be deep in a preroll; the reset below
    // makes the load fail the comparison with m_load on the engine's thread.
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

std::uint64_t GstEngine::Open(std::unique_ptr<CheckedFile> file, std::int64_t from, bool play)
{
    std::lock_guard lock(m_mutex);
    if (!m_startError.empty()) {
        fail(m_startError);
        return 0;
    }
    // Copied before the file is moved into the load.
    const std::string name = file->path();
    auto load = beginLoad({name}, play, 0);
    // The load's thread takes these once it runs, after this lock is released.
    load->opened = std::move(file);
    load->from = from;
    return load->ticket;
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
    // A start error skips the thread; a thread that cannot be made fills in the reason. Both end
    // in answerFailure.
    if (reason.empty() && m_jobs.start([this, load] { runLoad(load); }, reason)) {
        watchProgress(load);
        return;
    }
    answerFailure(load, reason, 0);
}

// Gives the load up once it has made no progress for a while.
void GstEngine::watchProgress(const std::shared_ptr<Load> &load)
{
    // Counted from the last progress, not from now: a stamp at 3 s gives a deadline of 13 s.
    const Clock::time_point deadline =
        Clock::time_point(std::chrono::nanoseconds(load->progress.load())) + GiveUpAfter;
    m_thread.setAlarm(LoadAlarm, deadline, [this, load, deadline] {
        if (Clock::now() < deadline)
            return;
        // Progress may have come since the alarm was set. With the alarm due at 10 s and the last
        // stamp at 8 s, only 2 s have passed, and the watch goes on until 18 s.
        if (Clock::now() - Clock::time_point(std::chrono::nanoseconds(load->progress.load()))
            < GiveUpAfter) {
            std::lock_guard lock(m_mutex);
            // All loads share one alarm slot, so a replaced load must not overwrite the alarm of
            // its successor.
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
    // Counts the names given up so far, which makes it the index of the current name too. The
    // breaks below skip the increment: if two files fail and the third finds no output, it stays
    // 2, and the third is not counted as a bad file.
    std::size_t tried = 0;
    for (const std::string &name : load->names) {
        if (load->abandoned)
            return;
        std::unique_ptr<CheckedFile> file =
            tried == 0 && load->opened ? std::move(load->opened) : std::make_unique<CheckedFile>(name);
        // The check may have waited on storage, so the time allowed starts again here.
        load->progress = steadyNow();
        reason = file->reason();
        if (reason.empty()) {
            if (m_setup.afterCheck)
                m_setup.afterCheck(name);
            auto pipeline = std::make_unique<Pipeline>(
                file->uri(), m_setup.makeSink ? m_setup.makeSink() : nullptr);
            if (pipeline->failed()) {
                reason = "GStreamer lacks a part the player needs (playbin, audioconvert, "
                         "capsfilter, volume, audiopanorama, audioresample or autoaudiosink).";
                break;
            }
            {
                std::lock_guard lock(m_mutex);
                applySettings(*pipeline);
            }
            if (pipeline->preroll(load->abandoned, load->progress, reason, load->from)) {
                // std::function needs captures that can be copied, which a unique_ptr cannot be.
                // The raw pointer owns the pipeline until the task wraps it again.
                m_thread.post([this, load, path = name, tried, raw = pipeline.release()] {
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
        // dispose locks m_mutex itself, and the mutex is not recursive.
        lock.unlock();
        dispose(std::move(pipeline));
        return;
    }
    m_load.reset();
    m_thread.setAlarm(LoadAlarm, {}, {});
    // Set once before the preroll already, but volume, balance or mute may have changed while the
    // file loaded.
    applySettings(*pipeline);
    std::unique_ptr<Pipeline> old = std::move(m_playing);
    m_playing = std::move(pipeline);
    if (load->fromHistory)
        m_history.steppedBack(load->newest, tried);
    else
        m_history.opened(path);
    m_length.reset();
    m_seekTarget.reset();
    // A fresh pipeline has no news from before any seek.
    m_seeks = m_seeksWritten;
    m_lastPosition = load->from;
    // A plain Open has play false and from 0, which gives Stopped; a start at 30 s without play
    // gives Paused.
    m_state = load->play ? EngineState::Playing : load->from > 0 ? EngineState::Paused
                                                                 : EngineState::Stopped;
    lock.unlock();

    dispose(std::move(old));
    m_seekSent = false;
    follow();
    if (load->play)
        m_playing->play();
    const std::optional<std::int64_t> length = m_playing->duration();
    const bool lengthKnown = length.has_value();
    TrackTags tags = m_playing->tags();
    lock.lock();
    // A length stored while the lock was released is kept.
    if (!m_length)
        m_length = length;
    m_tags = std::move(tags);
    lock.unlock();
    // Told after the length and tags are stored, so that whoever acts on the event reads those of
    // the new file.
    tell(EngineEvent::Kind::Loaded, load->ticket);
    tell(EngineEvent::Kind::StateChanged);
    if (lengthKnown)
        tell(EngineEvent::Kind::LengthChanged);
}

void GstEngine::answerFailure(const std::shared_ptr<Load> &load, const std::string &reason,
                              std::size_t skipped)
{
    {
        std::lock_guard lock(m_mutex);
        // A load is answered once at most: after the alarm has given it up, an error its thread
        // posts later stops here.
        if (load != m_load)
            return;
        abandonLoad();
        m_thread.setAlarm(LoadAlarm, {}, {});
        // m_playing and m_state stay as they are, so a failed load does not disturb the file
        // already playing.
        m_error = reason;
        if (load->fromHistory)
            m_history.forget(load->newest, skipped);
    }
    tell(EngineEvent::Kind::LoadFailed, load->ticket, reason);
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
    // When closing, or when no thread can be made, the pipeline is freed on the calling thread,
    // which then waits for the teardown.
    if (closing || !m_jobs.start([raw] { delete raw; }, reason))
        delete raw;
}
