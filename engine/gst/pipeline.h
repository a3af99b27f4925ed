#pragma once

#include "engine/gst/output.h"
#include "engine/track_tags.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

// One file in a playbin of its own, from its loading to its end. Each file gets a new one, so
// a file loads beside the one playing without touching it.
class Pipeline
{
public:
    // `sink` as makeOutput takes it. failed() tells when GStreamer lacks a part.
    Pipeline(const std::string &uri, GstElement *sink);
    // Stops and frees the pipeline, which waits for its threads: a read that storage never
    // answers holds it, so it runs only on a thread that may wait.
    ~Pipeline();
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    bool failed() const;

    // Loads the file, paused at `from` (ns from its start); true once it is ready to play with
    // sound on a real output, otherwise false with the reason. Stamps `progress` (a monotonic
    // time in ns) as data comes in; gives up, false with no reason, once `abandoned` is set.
    bool preroll(const std::atomic<bool> &abandoned, std::atomic<std::int64_t> &progress,
                 std::string &reason, std::int64_t from = 0);

    // Loads the file paused and waits for it at most `nanoseconds`: true once it is ready.
    // For a file of the program's own, which no storage can hold up.
    bool prerollWithin(std::int64_t nanoseconds);

    // Hands every later message of the pipeline to `handler`, on GStreamer's threads.
    void watch(std::function<void(GstMessage *)> handler);

    bool play();
    bool pause();
    bool seek(std::int64_t nanoseconds);
    std::optional<std::int64_t> duration() const;
    // What the file says of itself, as the audio stream carries it, once prerolled.
    TrackTags tags() const;
    // Any thread: asks the sink, which answers without waiting on the stream.
    std::optional<std::int64_t> position() const;
    const Output &output() const;

private:
    enum class Verdict { Waiting, Done, Failed };
    Verdict nextVerdict(std::int64_t timeout, std::string &reason);
    static int onMessage(GstBus *, GstMessage *message, void *pipeline);

    GstElement *m_playbin = nullptr;
    GstBus *m_bus = nullptr;
    Output m_output;
    std::atomic<std::int64_t> m_progress{0};
    std::function<void(GstMessage *)> m_handler;
};

// GStreamer's reason for an error message.
std::string errorText(GstMessage *message);
