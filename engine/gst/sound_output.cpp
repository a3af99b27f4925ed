#include "engine/gst/sound_output.h"

#include "engine/gst/pipeline.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstring>

SoundOutput::SoundOutput(GstElement *sink, std::function<void(Event, std::string)> onEvent)
    : m_onEvent(std::move(onEvent))
{
    GstElement *source = gst_element_factory_make("appsrc", nullptr);
    m_output = makeOutput(sink);
    if (!source || !m_output.bin) {
        if (source)
            gst_object_unref(gst_object_ref_sink(source));
        if (m_output.bin)
            gst_object_unref(gst_object_ref_sink(m_output.bin));
        m_output = {};
        return;
    }
    m_pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("output")));
    m_source = source;
    // Seekable, so a flush starts a new segment where the next frames lie; the frames are
    // pushed as they come, so there is nothing to seek in.
    g_object_set(source, "format", GST_FORMAT_TIME, "stream-type", GST_APP_STREAM_TYPE_SEEKABLE,
                 "max-bytes", guint64(0), "block", FALSE, nullptr);
    GstAppSrcCallbacks callbacks = {};
    callbacks.seek_data = [](GstAppSrc *, guint64, gpointer) -> gboolean { return TRUE; };
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, nullptr, nullptr);
    GstPad *pad = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, GstPadProbeCallback(beforeFrames), this,
                      nullptr);
    gst_object_unref(pad);
    gst_bin_add_many(GST_BIN(m_pipeline), source, m_output.bin, nullptr);
    gst_element_link(source, m_output.bin);
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, GstBusSyncHandler(onMessage), this, nullptr);
    gst_object_unref(bus);
}

SoundOutput::~SoundOutput()
{
    if (GstEvent *names = m_names.exchange(nullptr))
        gst_event_unref(names);
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
}

std::string SoundOutput::start()
{
    if (!m_pipeline)
        return "GStreamer lacks a part the player needs (appsrc, audioconvert, capsfilter, "
               "volume, audiopanorama, audioresample or autoaudiosink).";
    if (gst_element_set_state(m_pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        return "There is no audio output: the sound output does not start.";
    if (m_output.desktop && playsIntoNothing(m_output.desktop))
        return "There is no audio output: no sound server or sound device was found.";
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    return {};
}

// The sound server's stream ends with what it held: flushed instead, a stream that plays can
// go on writing past what the server takes ("overflow") and never be heard again. The next
// frames start another. The seek, made before they come, passes up to the source, which
// starts a segment at `position`: the new frames' timestamps are their place in the file.
void SoundOutput::flush(std::int64_t position)
{
    gst_element_set_state(m_pipeline, GST_STATE_READY);
    gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    gst_element_seek(m_pipeline, 1.0, GST_FORMAT_TIME,
                     GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
                     position, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    if (m_playing)
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    // The stream the next frames open goes by the names too.
    sendNames();
}

void SoundOutput::name(const std::string &title, const std::string &artist)
{
    m_title = title;
    m_artist = artist;
    sendNames();
}

// The tags go out with the next frames; the sink names its stream by them.
void SoundOutput::sendNames()
{
    if (!m_pipeline || m_title.empty())
        return;
    GstTagList *tags = gst_tag_list_new(GST_TAG_TITLE, m_title.c_str(), nullptr);
    if (!m_artist.empty())
        gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, m_artist.c_str(), nullptr);
    if (GstEvent *before = m_names.exchange(gst_event_new_tag(tags)))
        gst_event_unref(before);
}

// On the streaming thread, before frames leave the source: its format and segment went first.
int SoundOutput::beforeFrames(GstPad *pad, void *, void *self)
{
    if (GstEvent *names = static_cast<SoundOutput *>(self)->m_names.exchange(nullptr))
        gst_pad_push_event(pad, names);
    return GST_PAD_PROBE_OK;
}

void SoundOutput::push(const float *samples, std::size_t frames, std::uint32_t rate,
                       std::uint32_t channels, std::int64_t position)
{
    if (frames == 0)
        return;
    if (rate != m_rate || channels != m_channels) {
        GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE",
                                            "layout", G_TYPE_STRING, "interleaved", "rate",
                                            G_TYPE_INT, int(rate), "channels", G_TYPE_INT,
                                            int(channels), nullptr);
        if (channels == 2)
            gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK, guint64(0x3), nullptr);
        gst_app_src_set_caps(GST_APP_SRC(m_source), caps);
        gst_caps_unref(caps);
        m_rate = rate;
        m_channels = channels;
    }
    const gsize size = frames * channels * sizeof(float);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    gst_buffer_fill(buffer, 0, samples, size);
    GST_BUFFER_PTS(buffer) = GstClockTime(position);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames, GST_SECOND, rate);
    gst_app_src_push_buffer(GST_APP_SRC(m_source), buffer);
}

void SoundOutput::end()
{
    gst_app_src_end_of_stream(GST_APP_SRC(m_source));
}

bool SoundOutput::play()
{
    m_playing = true;
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool SoundOutput::pause()
{
    m_playing = false;
    return gst_element_set_state(m_pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

std::optional<std::int64_t> SoundOutput::position() const
{
    gint64 position = 0;
    if (gst_element_query_position(m_output.sink, GST_FORMAT_TIME, &position) && position >= 0)
        return position;
    return std::nullopt;
}

std::int64_t SoundOutput::held() const
{
    guint64 time = 0;
    g_object_get(m_source, "current-level-time", &time, nullptr);
    return std::int64_t(time);
}

const Output &SoundOutput::output() const
{
    return m_output;
}

int SoundOutput::onMessage(GstBus *, GstMessage *message, void *self)
{
    auto *output = static_cast<SoundOutput *>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        output->m_onEvent(Event::Ended, {});
        break;
    case GST_MESSAGE_ASYNC_DONE:
        output->m_onEvent(Event::Settled, {});
        break;
    case GST_MESSAGE_ERROR:
        output->m_onEvent(Event::Failed, "The sound output failed: " + errorText(message));
        break;
    default:
        break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}
