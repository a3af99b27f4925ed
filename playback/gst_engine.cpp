#include "playback/gst_engine.h"

#include <gst/gst.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// playbin's flags: decode audio only.
constexpr guint PlayAudio = 0x02;

// How long Open waits for a file to load before it lets loading go on by itself.
constexpr GstClockTime LoadWait = 250 * GST_MSECOND;
// How long the playing pipeline may take to load a file before the engine gives up on it:
// GStreamer's decoder now and then loses the error of a broken file and would wait for ever.
constexpr GstClockTime LoadLimit = 10 * GST_SECOND;

constexpr int LowestBalance = -10000;
constexpr int HighestBalance = 10000;

struct GErrorText
{
    GError *error = nullptr;
    ~GErrorText() { g_clear_error(&error); }
    std::string text() const { return error ? error->message : "unknown error"; }
};

double factorOf(int hundredthsOfDb)
{
    return std::pow(10.0, hundredthsOfDb / 2000.0);
}

// mpg123 decodes MP3 with far less memory than libav's decoder, which would win the tie
// between the two equal ranks by its name.
void preferMpg123()
{
    GstPluginFeature *feature =
        gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec");
    if (!feature)
        return;
    gst_plugin_feature_set_rank(feature, GST_RANK_SECONDARY);
    gst_object_unref(feature);
}

bool initGstreamer(std::string &error)
{
    static std::string initError;
    static const bool ok = [] {
        GErrorText e;
        if (!gst_init_check(nullptr, nullptr, &e.error)) {
            initError = "GStreamer cannot start: " + e.text();
            return false;
        }
        preferMpg123();
        return true;
    }();
    error = initError;
    return ok;
}

GstElement *make(const char *factory)
{
    return gst_element_factory_make(factory, nullptr);
}

// The engine's output: volume, mute and balance in 32-bit float, so the figures are exact,
// right before the sink, so a change is heard at once rather than after playbin's queue.
// audiopanorama's simple method lowers one side only and turns a mono file into two
// channels. The last converter adapts to the sink without dither, so muted sound stays
// digital silence. The output takes the floating reference of `sink`; null on failure.
GstElement *makeOutput(GstElement *sink, GstElement *&volume, GstElement *&panorama)
{
    GstElement *convertIn = make("audioconvert");
    GstElement *format = make("capsfilter");
    volume = make("volume");
    panorama = make("audiopanorama");
    GstElement *convertOut = make("audioconvert");
    GstElement *resample = make("audioresample");
    GstElement *bin = gst_bin_new("output");
    const auto parts = {convertIn, format, volume, panorama, convertOut, resample, sink};
    for (GstElement *e : parts) {
        if (e)
            gst_bin_add(GST_BIN(bin), e);
    }
    if (!convertIn || !format || !volume || !panorama || !convertOut || !resample
        || !gst_element_link_many(convertIn, format, volume, panorama, convertOut, resample, sink,
                                  nullptr)) {
        gst_object_unref(gst_object_ref_sink(bin));
        volume = panorama = nullptr;
        return nullptr;
    }
    GstCaps *caps = gst_caps_from_string(
        "audio/x-raw,format=F32LE,layout=interleaved,channels=[1,2]");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_util_set_object_arg(G_OBJECT(panorama), "method", "simple");
    g_object_set(convertOut, "dithering", 0, "noise-shaping", 0, nullptr);
    GstPad *pad = gst_element_get_static_pad(convertIn, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
}

// With no sound server or device, autoaudiosink quietly plays into a fakesink.
bool playsIntoNothing(GstElement *autoSink)
{
    bool fake = false;
    GstIterator *it = gst_bin_iterate_elements(GST_BIN(autoSink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0)
            fake = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return fake;
}

// Whether the desktop output finds a real sink.
bool outputFound()
{
    GstElement *trial = make("autoaudiosink");
    if (!trial)
        return false;
    gst_object_ref_sink(trial);
    const bool found = gst_element_set_state(trial, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE
                       && !playsIntoNothing(trial);
    gst_element_set_state(trial, GST_STATE_NULL);
    gst_object_unref(trial);
    return found;
}

// Makes ready what the first Open needs, while the user still chooses a file: the desktop
// output's connection to the sound server, and the plugins that find a file's type, feed the
// trial and read MP3, the player's chief format. Says whether the output found a real sink.
bool prepareDesktop()
{
    const bool found = outputFound();
    for (const char *name : {"typefindfunctions", "debug", "id3demux", "audioparsers", "mpg123"}) {
        if (GstPlugin *plugin = gst_plugin_load_by_name(name))
            gst_object_unref(plugin);
    }
    return found;
}

std::string absolutePath(const std::string &name)
{
    if (name.front() == '/')
        return name;
    gchar *cwd = g_get_current_dir();
    std::string path = std::string(cwd) + '/' + name;
    g_free(cwd);
    return path;
}

// Why `path` is no file we can read, or empty when it is one. Never opens anything that
// could block or react to being opened: the type is checked before the file is opened.
std::string unreadableReason(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "The file does not exist."
                               : std::string("The file cannot be reached: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "The name is a folder, not a file.";
    if (!S_ISREG(st.st_mode))
        return "The name is not a regular file.";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("The file cannot be read: ") + std::strerror(errno);
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return "The name is not a regular file.";
    if (st.st_size == 0)
        return "The file is empty.";
    return {};
}

// The file: URI of an absolute path, whatever bytes it holds; empty, with the reason, when
// there is none.
std::string fileUri(const std::string &path, std::string &reason)
{
    GErrorText e;
    gchar *uri = gst_filename_to_uri(path.c_str(), &e.error);
    if (!uri) {
        reason = "The file name cannot be used: " + e.text();
        return {};
    }
    std::string text(uri);
    g_free(uri);
    return text;
}

// The trial reads the file through pushfilesrc, which hands the data on rather than letting
// the demuxer fetch it: a demuxer that fetches may report a broken file while decodebin still
// holds back its errors, and the error is lost (qtdemux on an MP4 cut short).
std::string trialUri(const std::string &uri)
{
    return gst_uri_protocol_is_supported(GST_URI_SRC, "pushfile") ? "push" + uri : uri;
}

// A loaded playbin found at least one sound stream; a video-only file loads without one.
bool holdsSound(GstElement *playbin)
{
    gint streams = 0;
    g_object_get(playbin, "n-audio", &streams, nullptr);
    return streams > 0;
}

gboolean onBusMessage(GstBus *, GstMessage *message, gpointer engine)
{
    static_cast<GstEngine *>(engine)->handleMessage(message);
    return G_SOURCE_CONTINUE;
}

} // namespace

GstEngine::GstEngine(GstElement *audioSink)
{
    if (!initGstreamer(m_error)) {
        if (audioSink)
            gst_object_unref(gst_object_ref_sink(audioSink));
        return;
    }
    const bool desktop = !audioSink;
    if (desktop)
        audioSink = make("autoaudiosink");
    GstElement *playbin = make("playbin");
    GstElement *output = audioSink ? makeOutput(audioSink, m_volume, m_panorama) : nullptr;
    if (!playbin || !output) {
        m_error = "GStreamer lacks a part the player needs (playbin, audioconvert, capsfilter, "
                  "volume, audiopanorama, audioresample or autoaudiosink).";
        for (GstElement *e : {playbin, output}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        return;
    }
    m_sink = GST_ELEMENT(gst_object_ref(audioSink));
    if (desktop) {
        m_desktopSink = GST_ELEMENT(gst_object_ref(audioSink));
        m_outputSearch = std::async(std::launch::async, prepareDesktop);
    }
    m_playbin = GST_ELEMENT(gst_object_ref_sink(playbin));
    g_object_set(m_playbin, "flags", PlayAudio, "audio-sink", output, nullptr);
    m_bus = gst_element_get_bus(m_playbin);
    gst_bus_add_watch(m_bus, onBusMessage, this);
}

GstEngine::~GstEngine()
{
    if (!m_playbin)
        return;
    gst_bus_remove_watch(m_bus);
    gst_object_unref(m_bus);
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    gst_object_unref(m_playbin);
    gst_object_unref(m_sink);
    g_clear_pointer(&m_desktopSink, gst_object_unref);
}

bool GstEngine::fail(const std::string &reason)
{
    m_error = reason;
    return false;
}

// A file is loaded and has not failed; refreshes the state from the bus first.
bool GstEngine::usable()
{
    drainBus();
    if (!m_playbin)
        return false;
    if (!m_loaded)
        return fail("No file is open.");
    return !m_failed || fail(m_error);
}

void GstEngine::drainBus()
{
    if (!m_playbin)
        return;
    while (GstMessage *message = gst_bus_pop(m_bus)) {
        handleMessage(message);
        gst_message_unref(message);
    }
    if (m_loaded && !m_prerolled && !m_failed
        && gst_util_get_timestamp() - m_loadStarted > LoadLimit) {
        m_failed = true;
        m_error = "The file cannot be played: it does not load.";
        gst_element_set_state(m_playbin, GST_STATE_NULL);
    }
}

void GstEngine::handleMessage(GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GErrorText e;
        gst_message_parse_error(message, &e.error, nullptr);
        m_failed = true;
        m_error = "The file cannot be played: " + e.text();
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        break;
    }
    case GST_MESSAGE_EOS: {
        // Only an estimate was known for a file without a length header; now it is exact.
        gint64 end = 0;
        if (gst_element_query_position(m_playbin, GST_FORMAT_TIME, &end) && end > 0)
            m_exactLength = end;
        m_ended = true;
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
        m_duration.reset();
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (m_prerolled || GST_MESSAGE_SRC(message) != GST_OBJECT(m_playbin))
            break;
        m_prerolled = true;
        if (!holdsSound(m_playbin)) {
            m_failed = true;
            m_error = "The file holds no sound.";
            gst_element_set_state(m_playbin, GST_STATE_NULL);
            break;
        }
        if (m_desktopSink && playsIntoNothing(m_desktopSink)) {
            m_failed = true;
            m_error = "There is no audio output: no sound server or sound device was found.";
            gst_element_set_state(m_playbin, GST_STATE_NULL);
            break;
        }
        if (m_pendingSeek) {
            const std::int64_t target = *m_pendingSeek;
            m_pendingSeek.reset();
            seek(target);
        }
        if (m_playWhenLoaded) {
            m_playWhenLoaded = false;
            gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        }
        break;
    default:
        break;
    }
}

bool GstEngine::Open(const std::string &fileName)
{
    drainBus();
    if (!m_playbin)
        return false;
    if (fileName.empty())
        return fail("No file name was given.");
    const std::string path = absolutePath(fileName);
    if (std::string reason = unreadableReason(path); !reason.empty())
        return fail(reason);
    if (m_desktopSink && !audioOutputAvailable())
        return fail("There is no audio output: no sound server or sound device was found.");
    std::string reason;
    const std::string uri = fileUri(path, reason);
    if (uri.empty())
        return fail(reason);
    if (!tryDecoding(uri) || !load(uri))
        return false;
    m_history.push_back(path);
    m_current = m_history.size() - 1;
    return true;
}

// Loads the file in a pipeline of its own and waits a moment for the first decoded sound.
// False, with the reason, when the file proved undecodable in that time.
bool GstEngine::tryDecoding(const std::string &uri)
{
    GstElement *trial = make("playbin");
    GstElement *sink = make("fakesink");
    if (!trial || !sink) {
        for (GstElement *el : {trial, sink}) {
            if (el)
                gst_object_unref(gst_object_ref_sink(el));
        }
        return fail("GStreamer lacks playbin or fakesink.");
    }
    gst_object_ref_sink(trial);
    g_object_set(sink, "sync", FALSE, nullptr);
    g_object_set(trial, "uri", trialUri(uri).c_str(), "flags", PlayAudio, "audio-sink", sink,
                 nullptr);
    GstBus *bus = gst_element_get_bus(trial);
    const GstClockTime deadline = gst_util_get_timestamp() + LoadWait;
    gst_element_set_state(trial, GST_STATE_PAUSED);
    bool decodable = true;
    const GstClockTime now = gst_util_get_timestamp();
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, deadline > now ? deadline - now : 0,
        GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GErrorText e;
        gst_message_parse_error(message, &e.error, nullptr);
        decodable = fail("The file cannot be played: " + e.text());
    } else if (message && !holdsSound(trial)) {
        decodable = fail("The file holds no sound.");
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(trial, GST_STATE_NULL);
    gst_object_unref(trial);
    return decodable;
}

// Once found, the output is taken as there: a sound server that goes away later makes the
// load fail instead.
bool GstEngine::audioOutputAvailable()
{
    if (!m_outputFound)
        m_outputFound = m_outputSearch.valid() ? m_outputSearch.get() : outputFound();
    return m_outputFound;
}

// Puts a file, already checked, into the playing pipeline, paused at its start.
bool GstEngine::load(const std::string &uri)
{
    // Ready, not null: the output stays connected to the sound server.
    gst_element_set_state(m_playbin, GST_STATE_READY);
    // What the file before still has on the bus (its end, its loading done) is no news of
    // this one; null would have dropped it.
    gst_bus_set_flushing(m_bus, TRUE);
    gst_bus_set_flushing(m_bus, FALSE);
    g_object_set(m_playbin, "uri", uri.c_str(), nullptr);
    m_loaded = true;
    m_prerolled = false;
    m_failed = false;
    m_stopped = false;
    m_ended = false;
    m_pendingSeek.reset();
    m_playWhenLoaded = false;
    m_duration.reset();
    m_exactLength.reset();
    m_lastPosition = 0;
    m_loadStarted = gst_util_get_timestamp();
    if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        drainBus();
        m_failed = true;
        return false;
    }
    return true;
}

bool GstEngine::seek(std::int64_t nanoseconds)
{
    if (!gst_element_seek_simple(m_playbin, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                 nanoseconds))
        return fail("The player cannot move to that position.");
    m_lastPosition = nanoseconds;
    m_ended = false;
    return true;
}

bool GstEngine::Play()
{
    if (!usable())
        return false;
    if (m_ended && !seek(0))
        return false;
    // Playing before the position written while loading is reached would sound the start.
    if (m_pendingSeek)
        m_playWhenLoaded = true;
    else if (gst_element_set_state(m_playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return fail("The file cannot be played.");
    m_stopped = false;
    return true;
}

bool GstEngine::Pause()
{
    if (!usable())
        return false;
    m_playWhenLoaded = false;
    if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return fail("The file cannot be paused.");
    return true;
}

// Stopped is paused at the start, so the length stays known and Play begins again there.
bool GstEngine::Stop()
{
    drainBus();
    if (!m_playbin)
        return false;
    if (!m_loaded || m_failed)
        return true;
    gst_element_set_state(m_playbin, GST_STATE_PAUSED);
    m_playWhenLoaded = false;
    if (m_prerolled) {
        if (!seek(0))
            return false;
    } else {
        m_pendingSeek = 0;
    }
    m_stopped = true;
    m_ended = false;
    return true;
}

bool GstEngine::Previous()
{
    drainBus();
    if (!m_playbin)
        return false;
    if (m_history.empty())
        return fail("No file is open.");
    if (m_current > 0 || m_failed) {
        const std::size_t wanted = m_current > 0 ? m_current - 1 : m_current;
        std::string reason = unreadableReason(m_history[wanted]);
        const std::string uri = reason.empty() ? fileUri(m_history[wanted], reason) : "";
        if (!reason.empty())
            return fail(reason);
        if (!load(uri))
            return false;
        m_current = wanted;
    } else if (m_prerolled) {
        if (!seek(0))
            return false;
    } else {
        m_pendingSeek = 0;
    }
    return Play();
}

std::optional<double> GstEngine::Duration()
{
    if (!usable())
        return std::nullopt;
    const std::optional<std::int64_t> known = length();
    if (!known) {
        fail("The length of the file is not known yet.");
        return std::nullopt;
    }
    return double(*known) / GST_SECOND;
}

std::optional<std::int64_t> GstEngine::length()
{
    if (m_exactLength)
        return m_exactLength;
    gint64 queried = 0;
    if (gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &queried) && queried > 0)
        m_duration = queried;
    return m_duration;
}

std::optional<double> GstEngine::CurrentPosition()
{
    drainBus();
    if (!m_playbin)
        return std::nullopt;
    if (!m_loaded || m_stopped)
        return 0.0;
    if (m_failed) {
        fail(m_error);
        return std::nullopt;
    }
    if (m_pendingSeek)
        return double(*m_pendingSeek) / GST_SECOND;
    gint64 position = 0;
    if (m_prerolled && gst_element_query_position(m_sink, GST_FORMAT_TIME, &position))
        m_lastPosition = position;
    return double(m_lastPosition) / GST_SECOND;
}

bool GstEngine::CurrentPosition(int seconds)
{
    if (!usable())
        return false;
    if (seconds < 0)
        return fail("A position cannot lie before the start.");
    std::int64_t target = std::int64_t(seconds) * GST_SECOND;
    if (const std::optional<std::int64_t> known = length(); known && target > *known)
        target = *known;
    m_stopped = false;
    if (!m_prerolled) {
        m_pendingSeek = target;
        m_lastPosition = target;
        return true;
    }
    return seek(target);
}

bool GstEngine::Volume(int hundredthsOfDb)
{
    if (!m_playbin)
        return false;
    if (hundredthsOfDb > 0)
        return fail("The volume cannot go above full.");
    m_volumeDb = hundredthsOfDb;
    g_object_set(m_volume, "volume", factorOf(hundredthsOfDb), nullptr);
    return true;
}

std::optional<int> GstEngine::Balance()
{
    if (!m_playbin)
        return std::nullopt;
    return m_balanceDb;
}

// audiopanorama's simple method keeps one side and scales the other by 1 - |panorama|.
bool GstEngine::Balance(int hundredthsOfDb)
{
    if (!m_playbin)
        return false;
    if (hundredthsOfDb < LowestBalance || hundredthsOfDb > HighestBalance)
        return fail("The balance lies outside -10000 to 10000.");
    const double lowered = 1.0 - factorOf(-std::abs(hundredthsOfDb));
    const float panorama = float(hundredthsOfDb < 0 ? -lowered : lowered);
    g_object_set(m_panorama, "panorama", panorama, nullptr);
    m_balanceDb = hundredthsOfDb;
    return true;
}

std::optional<bool> GstEngine::Mute()
{
    if (!m_playbin)
        return std::nullopt;
    return m_muted;
}

bool GstEngine::Mute(bool muted)
{
    if (!m_playbin)
        return false;
    g_object_set(m_volume, "mute", gboolean(muted), nullptr);
    m_muted = muted;
    return true;
}

std::string GstEngine::LastError() const
{
    return m_error;
}

MediaEngine *zevCreateDesktopEngine()
{
    return new GstEngine;
}
