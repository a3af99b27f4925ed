#pragma once

#include "engine/gst/engine_state.h"
#include "engine/gst/jobs.h"
#include "engine/history.h"
#include "engine/media_engine.h"
#include "engine/observers.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CheckedFile;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
class Pipeline;

// The media engine on GStreamer's playbin.
//
// Each file plays in a pipeline of its own, which loads beside the one playing and takes its
// place only once it is ready; volume, balance and mute carry over.
//
// Threads: the caller's thread only reads what the engine last knew and hands work on. The
// engine's own thread starts GStreamer, carries out every state change and seek, switches
// files and handles the playing pipeline's messages. Each load runs on a thread of its own, as
// does each teardown: either may wait on storage for ever, and is then left to it. Events
// reach the caller's thread through the EnginePost.
class GstEngine : public MediaEngine
{
public:
    struct Setup
    {
        // Makes the sink of each file's pipeline (a floating reference); none for the
        // desktop's sound output.
        std::function<GstElement *()> makeSink;
        // Runs on the load's thread between the file's check and its loading, so a test can
        // change what lies under the name then.
        std::function<void(const std::string &name)> afterCheck;
    };

    explicit GstEngine(EnginePost post, Setup setup = {});
    // Abandons a load under way and frees every pipeline; waits only for reads that storage
    // still holds.
    ~GstEngine() override;
    GstEngine(const GstEngine &) = delete;
    GstEngine &operator=(const GstEngine &) = delete;

    std::uint64_t Open(const std::string &fileName) override;
    // Loads a file its caller opened and checked already, paused or playing from `from` (ns
    // from its start): the engine program opens its one file before it locks itself down.
    std::uint64_t Open(std::unique_ptr<CheckedFile> file, std::int64_t from, bool play);
    bool Play() override;
    bool Pause() override;
    bool Stop() override;
    std::uint64_t Previous() override;
    PlaybackState State() const override;
    std::optional<double> Duration() override;
    std::optional<double> CurrentPosition() override;
    bool CurrentPosition(int seconds) override;
    bool Volume(int hundredthsOfDb) override;
    std::optional<int> Balance() override;
    bool Balance(int hundredthsOfDb) override;
    std::optional<bool> Mute() override;
    bool Mute(bool muted) override;
    std::string CurrentFile() const override;
    TrackTags Tags() const override;
    // Where the engine stands, told apart further than State() does.
    EngineState Stage() const;
    std::string LastError() const override;
    int Observe(Observer observer) override;
    void Unobserve(int id) override;

private:
    struct Load;

    bool fail(const std::string &reason);
    bool usable();
    bool moveTo(EngineState state);
    void applySettings(const Pipeline &pipeline);
    std::shared_ptr<Load> beginLoad(std::vector<std::string> names, bool play, std::size_t newest);
    void abandonLoad();

    // The engine thread's alarm slots.
    enum AlarmSlot { LoadAlarm };

    // On the engine's thread.
    void start();
    void startLoad(const std::shared_ptr<Load> &load);
    void watchProgress(const std::shared_ptr<Load> &load);
    void switchIn(const std::shared_ptr<Load> &load, std::unique_ptr<Pipeline> pipeline,
                  const std::string &path, std::size_t tried);
    void follow();
    void answerFailure(const std::shared_ptr<Load> &load, const std::string &reason,
                       std::size_t skipped);
    void handleMessage(std::uint64_t generation, std::uint64_t seeks, GstMessage *message);
    void dispose(std::unique_ptr<Pipeline> pipeline);
    void onPlaying(std::function<void(Pipeline &)> step);
    bool seekTo(Pipeline &pipeline, std::int64_t nanoseconds);

    // On a load's thread.
    void runLoad(const std::shared_ptr<Load> &load);

    void tell(EngineEvent::Kind kind, std::uint64_t ticket = 0, std::string reason = {});
    void deliver(const EngineEvent &event);

    const EnginePost m_post;
    const Setup m_setup;

    mutable std::mutex m_mutex;
    std::string m_startError;
    bool m_closing = false;
    EngineState m_state = EngineState::Empty;
    std::unique_ptr<Pipeline> m_playing;
    std::optional<std::int64_t> m_length;
    TrackTags m_tags;
    // A position written and not yet reached.
    std::optional<std::int64_t> m_seekTarget;
    std::uint64_t m_seeksWritten = 0;
    std::int64_t m_lastPosition = 0;
    std::string m_error;
    int m_volumeDb = 0;
    int m_balanceDb = 0;
    bool m_muted = false;
    std::uint64_t m_lastTicket = 0;
    std::shared_ptr<Load> m_load;
    History m_history;

    // The engine's thread alone.
    std::uint64_t m_generation = 0;
    // Seeks sent to the pipeline playing; each message is stamped with the count when it was
    // posted. News stamped with fewer than were written (m_seeksWritten) comes from before
    // the newest seek, whether or not that was sent by then.
    std::atomic<std::uint64_t> m_seeks{0};
    bool m_seekSent = false;

    // The caller's thread alone.
    Observers m_observers;
    std::shared_ptr<GstEngine *> m_self;
    const std::weak_ptr<GstEngine *> m_weakSelf;

    Jobs m_jobs;
    TaskThread m_thread;
};
