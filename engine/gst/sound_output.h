#pragma once

#include "engine/gst/output.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;
typedef struct _GstEvent GstEvent;
typedef struct _GstPad GstPad;

// The player's one sound output: plain frames in, through volume, balance and mute, to the
// desktop's sound server. It parses no file; it keeps the time. Each run of frames starts at a
// position in the file it comes from, so the position heard is the file's.
class SoundOutput
{
public:
    enum class Event { Ended, Settled, Failed };

    // `sink` as makeOutput takes it (none: the desktop's). Events come on GStreamer's threads.
    SoundOutput(GstElement *sink, std::function<void(Event, std::string)> onEvent);
    ~SoundOutput();
    SoundOutput(const SoundOutput &) = delete;
    SoundOutput &operator=(const SoundOutput &) = delete;

    // Connects to the sound server and waits paused; why not, when it cannot.
    std::string start();
    // Drops what is held: the frames to come start at `position` (ns).
    void flush(std::int64_t position);
    // Frames from `position` (ns) on; `channels` interleaved 32-bit floats at `rate`.
    void push(const float *samples, std::size_t frames, std::uint32_t rate,
              std::uint32_t channels, std::int64_t position);
    // No frames follow until the next flush.
    void end();
    // The stream at the sound server goes by `title` and `artist` (either may be empty), in
    // the desktop's mixer as in its media panel.
    void name(const std::string &title, const std::string &artist);
    bool play();
    bool pause();
    // Where the sound heard stands, in ns from the file's start.
    std::optional<std::int64_t> position() const;
    // How much sound is held, not yet handed to the sound server, in ns.
    std::int64_t held() const;
    const Output &output() const;

private:
    static int onMessage(GstBus *, GstMessage *message, void *self);

    GstElement *m_pipeline = nullptr;
    GstElement *m_source = nullptr;
    Output m_output;
    std::uint32_t m_rate = 0;
    std::uint32_t m_channels = 0;
    // Whether it was told to play: a flush leaves it so.
    bool m_playing = false;
    std::string m_title;
    std::string m_artist;
    // The names wait for the next frames, so they follow the stream's format and segment.
    std::atomic<GstEvent *> m_names{nullptr};
    void sendNames();
    static int beforeFrames(GstPad *pad, void *info, void *self);
    std::function<void(Event, std::string)> m_onEvent;
};
