#pragma once

#include <atomic>
#include <cstdint>

typedef struct _GstElement GstElement;

// The end of a decoder's pipeline: plain sound, handed to the output process over `channel`
// as it is decoded. A send waits while the output holds all it wants, so the decoder runs
// only as far ahead of what is heard as the output's buffer. Frames are cut to the segment,
// so each starts where the file's position says, and tagged with their epoch.
class FrameSender
{
public:
    explicit FrameSender(int channel);
    FrameSender(const FrameSender &) = delete;
    FrameSender &operator=(const FrameSender &) = delete;

    // An appsink for the engine's output (a floating reference), fed on its streaming thread.
    GstElement *makeSink();
    // The frames from now on belong to `epoch`.
    void begin(std::uint64_t epoch);
    // The frames after the next flush (a seek's) belong to `epoch`.
    void afterFlush(std::uint64_t epoch);

private:
    static int onSample(GstElement *sink, void *sender);
    static void onEnd(GstElement *sink, void *sender);
    static int onFlush(void *pad, void *info, void *sender);

    const int m_channel;
    std::atomic<std::uint64_t> m_pending{0};
    std::atomic<std::uint64_t> m_epoch{0};
};
