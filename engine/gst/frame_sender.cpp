/*
 * Turns decoded audio into wire messages on a channel. The sink from makeSink calls back for each
 * sample, which is clipped to its segment, split into messages and stamped with a stream position
 * and an epoch. A new epoch applies at once through begin, or waits in m_pending after afterFlush
 * until a flush has passed the sink's pad. The epochs are atomic because the callbacks read them
 * on the streaming thread.
 */
#include "engine/gst/frame_sender.h"

#include "engine/wire/messages.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstring>

FrameSender::FrameSender(int channel)
    : m_channel(channel)
{
}

void FrameSender::begin(std::uint64_t epoch)
{
    // Both are set, so a later flush without a new afterFlush keeps this epoch instead of bringing
    // back an older one.
    m_pending = epoch;
    m_epoch = epoch;
}

void FrameSender::afterFlush(std::uint64_t epoch)
{
    // m_epoch stays as it is, so frames still on their way from before the seek keep the old
    // epoch. Call this before sending the seek, or its flush may pass first.
    m_pending = epoch;
}

// Interleaved float, as the output's volume and balance work in; stereo, as the engine's
// balance makes every file. Not synchronised: the output keeps the time.
GstElement *FrameSender::makeSink()
{
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!sink)
        return nullptr;
    GstCaps *caps = gst_caps_from_string(
        "audio/x-raw,format=F32LE,layout=interleaved,channels=[1,2],rate=[8000,384000]");
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 4, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks = {};
    callbacks.new_sample = [](GstAppSink *s, gpointer self) {
        return GstFlowReturn(onSample(GST_ELEMENT(s), self));
    };
    callbacks.eos = [](GstAppSink *s, gpointer self) { onEnd(GST_ELEMENT(s), self); };
    // The sink copies the callbacks but holds only a bare pointer to this sender, which must
    // therefore outlive it.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    // A flush comes before the frames of a seek: from there on they are the new epoch's.
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
                      [](GstPad *p, GstPadProbeInfo *i, gpointer self) {
                          return GstPadProbeReturn(onFlush(p, i, self));
                      },
                      this, nullptr);
    gst_object_unref(pad);
    return sink;
}

int FrameSender::onFlush(void *, void *info, void *self)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(static_cast<GstPadProbeInfo *>(info));
    auto *sender = static_cast<FrameSender *>(self);
    // The probe sees both halves of a flush; the epoch changes at the stop, once the old data has
    // been thrown out.
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
        sender->m_epoch = sender->m_pending.load();
    return GST_PAD_PROBE_OK;
}

int FrameSender::onSample(GstElement *sink, void *self)
{
    auto *sender = static_cast<FrameSender *>(self);
    GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_FLUSHING;
    GstAudioInfo info;
    const GstSegment *segment = gst_sample_get_segment(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    bool delivered = true;
    if (buffer && segment && gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))
        && GST_AUDIO_INFO_BPF(&info) > 0) {
        // Cut to the segment, so a seek's frames start where it landed.
        GstBuffer *clipped = gst_audio_buffer_clip(gst_buffer_ref(buffer), segment,
                                                   GST_AUDIO_INFO_RATE(&info),
                                                   GST_AUDIO_INFO_BPF(&info));
        GstMapInfo map;
        // Clipping consumes the extra reference taken above and gives null when nothing lies
        // inside the segment. A buffer without a timestamp is skipped, as its position is unknown.
        if (clipped && GST_BUFFER_PTS_IS_VALID(clipped)
            && gst_buffer_map(clipped, &map, GST_MAP_READ)) {
            // Stream time is the position in the file, unlike running time, which counts what has
            // been played. Without a valid one the loop below sends nothing.
            const guint64 start =
                gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(clipped));
            const std::size_t channels = std::size_t(GST_AUDIO_INFO_CHANNELS(&info));
            const std::size_t frames = map.size / GST_AUDIO_INFO_BPF(&info);
            wire::Frames message;
            message.epoch = sender->m_epoch;
            message.rate = std::uint32_t(GST_AUDIO_INFO_RATE(&info));
            message.channels = std::uint32_t(channels);
            const auto *samples = reinterpret_cast<const float *>(map.data);
            for (std::size_t at = 0; start != GST_CLOCK_TIME_NONE && at < frames && delivered;
                 at += wire::FramesPerMessage) {
                const std::size_t count = std::min<std::size_t>(wire::FramesPerMessage, frames - at);
                // Worked out from the buffer's start each time, so rounding does not add up: at
                // 48000 Hz, frame 24000 lies 500000000 ns after start.
                message.position = std::int64_t(
                    start + gst_util_uint64_scale(at, GST_SECOND, message.rate));
                message.samples.assign(samples + at * channels, samples + (at + count) * channels);
                delivered = wire::send(sender->m_channel, message);
            }
            gst_buffer_unmap(clipped, &map);
        }
        if (clipped)
            gst_buffer_unref(clipped);
    }
    gst_sample_unref(sample);
    // With the output gone, decoding on is of no use; the window replaces this process.
    return delivered ? GST_FLOW_OK : GST_FLOW_FLUSHING;
}

void FrameSender::onEnd(GstElement *, void *self)
{
    auto *sender = static_cast<FrameSender *>(self);
    wire::Frames end;
    // The end marker carries no samples, so its rate and channels are fixed values, not the
    // file's; its epoch ties it to the seek it followed.
    end.epoch = sender->m_epoch;
    end.rate = 48000;
    end.channels = 2;
    end.end = 1;
    wire::send(sender->m_channel, end);
}
