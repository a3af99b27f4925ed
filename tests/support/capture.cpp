/*
 * Collects decoded sound in memory so that tests can measure its length, loudness and silence. The
 * factory from sinks() makes appsinks whose callbacks append samples and note the end of stream in
 * one shared State; the query methods read that state under its mutex, since the callbacks run on
 * GStreamer's streaming threads. Samples are interleaved stereo floats, so two make a frame. Sinks
 * from one Capture add to the same recording until clear() empties it.
 */
#include "support/capture.h"

#include <QTest>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cmath>
#include <limits>
#include <mutex>

struct Capture::State
{
    mutable std::mutex mutex;
    std::vector<float> samples;
    int rate = 0;
    bool ended = false;
};

namespace {

using StatePtr = std::shared_ptr<Capture::State>;

GstFlowReturn onSample(GstAppSink *sink, gpointer data)
{
    Capture::State &state = **static_cast<StatePtr *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    int rate = 0;
    gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "rate", &rate);
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *begin = reinterpret_cast<const float *>(map.data);
        std::lock_guard lock(state.mutex);
        state.rate = rate;
        // The size is in bytes: 4096 bytes give 1024 floats, which are 512 stereo frames.
        state.samples.insert(state.samples.end(), begin, begin + map.size / sizeof(float));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void onEos(GstAppSink *, gpointer data)
{
    Capture::State &state = **static_cast<StatePtr *>(data);
    std::lock_guard lock(state.mutex);
    state.ended = true;
}

void freeState(gpointer data)
{
    delete static_cast<StatePtr *>(data);
}

// Mean square as decibels relative to 1.0: a sine of amplitude 0.5 has a mean square of 0.125,
// about -9 dB. Zero energy or no samples give minus infinity.
double toDb(double sumOfSquares, size_t count)
{
    if (sumOfSquares == 0.0 || count == 0)
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(sumOfSquares / double(count));
}

} // namespace

Capture::Capture(bool realTime)
    : m_state(std::make_shared<State>())
    , m_realTime(realTime)
{
    gst_init_check(nullptr, nullptr, nullptr);
}

Capture::~Capture() = default;

std::function<GstElement *()> Capture::sinks() const
{
    return [state = m_state, realTime = m_realTime] {
        GstElement *sink = gst_element_factory_make("appsink", nullptr);
        GstCaps *caps = gst_caps_from_string(
            "audio/x-raw,format=F32LE,channels=2,layout=interleaved,channel-mask=(bitmask)0x3");
        // With sync on, the sink takes buffers at the pace of the clock; off, as fast as they
        // arrive.
        g_object_set(sink, "caps", caps, "sync", gboolean(realTime), nullptr);
        gst_caps_unref(caps);
        GstAppSinkCallbacks callbacks = {};
        callbacks.eos = onEos;
        callbacks.new_sample = onSample;
        // The sink owns this heap copy of the shared pointer and frees it through freeState, so
        // the state outlives the Capture if a sink does.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new StatePtr(state), freeState);
        return sink;
    };
}

// The rate stays, so seconds() then gives 0 by the empty samples.
void Capture::clear()
{
    std::lock_guard lock(m_state->mutex);
    m_state->samples.clear();
    m_state->ended = false;
}

double Capture::seconds() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->rate ? double(m_state->samples.size() / 2) / m_state->rate : 0.0;
}

int Capture::rate() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->rate;
}

std::vector<float> Capture::samples() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->samples;
}

bool Capture::ended() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->ended;
}

bool Capture::waitForSeconds(double wanted, int timeoutMs) const
{
    // The event loop runs while waiting; the mutex is taken afresh at each check, so it must not
    // be held here.
    return QTest::qWaitFor([&] { return seconds() >= wanted; }, timeoutMs);
}

bool Capture::waitForEnd(int timeoutMs) const
{
    return QTest::qWaitFor([&] { return ended(); }, timeoutMs);
}

Capture::Levels Capture::levels(double edgeSeconds) const
{
    std::lock_guard lock(m_state->mutex);
    const auto &s = m_state->samples;
    const size_t frames = s.size() / 2;
    size_t edge = size_t(edgeSeconds * m_state->rate);
    // Trimming 0.1 s from 1 s at 44100 Hz drops 4410 frames at each end and measures 35280. A
    // recording too short for that is measured whole, which also keeps the unsigned subtraction
    // below from wrapping.
    if (2 * edge >= frames)
        edge = 0;
    double left = 0.0;
    double right = 0.0;
    for (size_t i = edge; i < frames - edge; ++i) {
        left += double(s[2 * i]) * s[2 * i];
        right += double(s[2 * i + 1]) * s[2 * i + 1];
    }
    return {toDb(left, frames - 2 * edge), toDb(right, frames - 2 * edge)};
}

bool Capture::silent() const
{
    std::lock_guard lock(m_state->mutex);
    // Nothing recorded does not count as silence.
    if (m_state->samples.empty())
        return false;
    for (float v : m_state->samples) {
        if (v != 0.0f)
            return false;
    }
    return true;
}
