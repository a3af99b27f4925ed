/*
 * Plays one file through a playbin whose sound goes into the bin that makeOutput builds. Loading
 * comes first: preroll() or prerollWithin() pauses the playbin and reads its bus through
 * nextVerdict() until the whole pipeline settles or fails. watch() then takes the bus over, and as
 * its handler drops each message from the queue, a later nextVerdict() would find none. Meanwhile
 * a probe on the source stamps m_progress from a streaming thread, and preroll() copies the stamp
 * to its caller. After a failed construction m_playbin and m_bus stay null, so check failed()
 * before loading, playing or querying.
 */
#include "engine/gst/pipeline.h"

#include <gst/gst.h>

#include <string>
#include <vector>

namespace {

// playbin's flags: decode audio only.
constexpr guint PlayAudio = 0x02;

// How often a load looks whether it was abandoned.
constexpr GstClockTime LookInterval = 50 * GST_MSECOND;

GstPadProbeReturn onData(GstPad *, GstPadProbeInfo *, gpointer progress)
{
    // The monotonic clock counts microseconds; times 1000 gives the nanoseconds that preroll()
    // passes on.
    static_cast<std::atomic<std::int64_t> *>(progress)->store(g_get_monotonic_time() * 1000);
    return GST_PAD_PROBE_OK;
}

// Every buffer the file's source hands on counts as progress: a load that stalls on storage
// stops stamping.
void onSourceSetup(GstElement *, GstElement *source, gpointer progress)
{
    // A source without a static "src" pad gets no probe, so its load leaves no stamps.
    if (GstPad *pad = gst_element_get_static_pad(source, "src")) {
        // Sources may push buffers singly or in lists, and a probe for one kind does not see the
        // other.
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          onData, progress, nullptr);
        gst_object_unref(pad);
    }
}

bool holdsSound(GstElement *playbin)
{
    // The count is known only once playbin has prerolled, so preroll() asks after the first Done.
    gint streams = 0;
    g_object_get(playbin, "n-audio", &streams, nullptr);
    return streams > 0;
}

} // namespace

std::string errorText(GstMessage *message)
{
    GError *error = nullptr;
    // Parsing hands out a copy of the error, freed below once its text is copied; the message
    // stays the caller's.
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

Pipeline::Pipeline(const std::string &uri, GstElement *sink)
{
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    m_output = makeOutput(sink);
    if (!playbin || !m_output.bin) {
        // New elements carry a floating reference: sinking it makes it ours, so the unref then
        // frees the element.
        if (playbin)
            gst_object_unref(gst_object_ref_sink(playbin));
        if (m_output.bin)
            gst_object_unref(gst_object_ref_sink(m_output.bin));
        // The bin was just freed, so output() must not go on giving out pointers into it.
        m_output = {};
        return;
    }
    m_playbin = GST_ELEMENT(gst_object_ref_sink(playbin));
    // playbin takes over the bin's floating reference, so the destructor frees the bin by
    // releasing the playbin.
    g_object_set(m_playbin, "uri", uri.c_str(), "flags", PlayAudio, "audio-sink", m_output.bin,
                 nullptr);
    // The signal keeps the address of m_progress, so this object must stay in place until the
    // streaming threads have stopped.
    g_signal_connect(m_playbin, "source-setup", G_CALLBACK(onSourceSetup), &m_progress);
    m_bus = gst_element_get_bus(m_playbin);
}

Pipeline::~Pipeline()
{
    if (!m_playbin)
        return;
    // The handler goes first, so that messages posted during the shutdown no longer reach
    // m_handler.
    gst_bus_set_sync_handler(m_bus, nullptr, nullptr, nullptr);
    // An element must be in the NULL state before its last reference goes; this also ends the
    // threads that stamp m_progress.
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    gst_object_unref(m_bus);
    gst_object_unref(m_playbin);
}

bool Pipeline::failed() const
{
    return !m_playbin;
}

bool Pipeline::preroll(const std::atomic<bool> &abandoned, std::atomic<std::int64_t> &progress,
                       std::string &reason, std::int64_t from)
{
    const auto errorOnBus = [&] {
        // This pop does not wait: a refused state change may have left no error, hence the general
        // text.
        GstMessage *message = gst_bus_pop_filtered(m_bus, GST_MESSAGE_ERROR);
        reason = "The file cannot be played: "
                 + (message ? errorText(message) : std::string("GStreamer refused it."));
        if (message)
            gst_message_unref(message);
        return false;
    };
    if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return errorOnBus();
    bool seeking = false;
    while (!abandoned) {
        // The short wait bounds how long a set `abandoned` goes unnoticed, to about 50 ms.
        const Verdict verdict = nextVerdict(LookInterval, reason);
        // Zero means no data has come yet, so the caller's own stamp is left alone.
        if (const std::int64_t stamp = m_progress.load())
            progress.store(stamp);
        if (verdict == Verdict::Failed)
            return false;
        if (verdict == Verdict::Waiting)
            continue;
        // A seek works only once prerolled; it prerolls again where it lands.
        if (seeking)
            return true;
        if (!holdsSound(m_playbin)) {
            reason = "The file holds no sound.";
            return false;
        }
        if (m_output.desktop && playsIntoNothing(m_output.desktop)) {
            reason = "There is no audio output: no sound server or sound device was found.";
            return false;
        }
        if (from == 0)
            return true;
        // With `from` at 30 s, the first Done passes the checks above and seeks; the second finds
        // `seeking` set and returns true.
        if (!seek(from)) {
            reason = "The player cannot move to that position.";
            return false;
        }
        seeking = true;
    }
    return false;
}

bool Pipeline::prerollWithin(std::int64_t nanoseconds)
{
    if (gst_element_set_state(m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return false;
    // The deadline is fixed once, so messages that settle nothing do not prolong the wait: of 2 s,
    // one after 0.5 s leaves 1.5 s. The loop also stops before `left` turns negative, which as an
    // unsigned timeout would be huge.
    const std::int64_t end = g_get_monotonic_time() * 1000 + nanoseconds;
    std::string reason;
    for (std::int64_t left = nanoseconds; left > 0; left = end - g_get_monotonic_time() * 1000) {
        const Verdict verdict = nextVerdict(left, reason);
        if (verdict != Verdict::Waiting)
            return verdict == Verdict::Done;
    }
    return false;
}

// The next word of the bus on a state change, waiting at most `timeout` ns: the whole pipeline
// settled, an error (its reason in `reason`), or nothing yet (a part of it settled, or no word).
Pipeline::Verdict Pipeline::nextVerdict(std::int64_t timeout, std::string &reason)
{
    // Messages of other types met while waiting are discarded, so watch() does not hand them on
    // later.
    GstMessage *message = gst_bus_timed_pop_filtered(
        m_bus, GstClockTime(timeout), GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    if (!message)
        return Verdict::Waiting;
    Verdict verdict = Verdict::Waiting;
    // An error counts whichever element sent it, while ASYNC_DONE counts only from the playbin
    // itself.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        reason = "The file cannot be played: " + errorText(message);
        verdict = Verdict::Failed;
    } else if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin)) {
        verdict = Verdict::Done;
    }
    gst_message_unref(message);
    return verdict;
}

// A message dropped here is the handler's to unref.
int Pipeline::onMessage(GstBus *, GstMessage *message, void *pipeline)
{
    // A sync handler runs on the thread that posts the message, so m_handler must be fit to run on
    // streaming threads.
    static_cast<Pipeline *>(pipeline)->m_handler(message);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Messages already waiting on the bus are handed on first, then each as it comes.
void Pipeline::watch(std::function<void(GstMessage *)> handler)
{
    // Set before onMessage is installed, because that reads m_handler from other threads without a
    // lock.
    m_handler = std::move(handler);
    while (GstMessage *message = gst_bus_pop(m_bus)) {
        m_handler(message);
        gst_message_unref(message);
    }
    gst_bus_set_sync_handler(m_bus, GstBusSyncHandler(onMessage), this, nullptr);
}

bool Pipeline::play()
{
    // True means the change was accepted; it may still be under way, and a later error comes over
    // the bus.
    return gst_element_set_state(m_playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool Pipeline::pause()
{
    return gst_element_set_state(m_playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool Pipeline::seek(std::int64_t nanoseconds)
{
    // Flushing drops what is queued, so the jump is heard at once; accurate lands on the exact
    // time, at the cost of more decoding.
    return gst_element_seek_simple(m_playbin, GST_FORMAT_TIME,
                                   GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                   nanoseconds);
}

std::optional<std::int64_t> Pipeline::duration() const
{
    gint64 length = 0;
    // A length of zero or less is treated as unknown.
    if (gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &length) && length > 0)
        return length;
    return std::nullopt;
}

namespace {

std::vector<std::string> textsOf(const GstTagList *list, const char *tag)
{
    std::vector<std::string> texts;
    const guint count = gst_tag_list_get_tag_size(list, tag);
    // The limit counts the texts kept, so a value skipped below does not use up a place.
    for (guint i = 0; i < count && texts.size() < TrackTags::MostEntries; ++i) {
        const gchar *text = nullptr;
        // Peeking lends the list's own string, so it is copied while the list still lives.
        if (gst_tag_list_peek_string_index(list, tag, i, &text) && text)
            texts.emplace_back(text);
    }
    return texts;
}

std::string textOf(const GstTagList *list, const char *tag)
{
    const std::vector<std::string> texts = textsOf(list, tag);
    return texts.empty() ? std::string() : texts.front();
}

std::string dateOf(const GstTagList *list)
{
    // The fuller tag is tried first: its ISO text holds only the parts known, such as "1999"
    // alone. The plain date tag is the fallback and gives just the year.
    GstDateTime *when = nullptr;
    if (gst_tag_list_get_date_time(list, GST_TAG_DATE_TIME, &when) && when) {
        gchar *text = gst_date_time_to_iso8601_string(when);
        gst_date_time_unref(when);
        std::string date = text ? text : "";
        g_free(text);
        return date;
    }
    GDate *day = nullptr;
    if (gst_tag_list_get_date(list, GST_TAG_DATE, &day) && day) {
        // GLib gives a year only for a valid date, so an invalid one yields an empty text.
        const std::string year = g_date_valid(day) ? std::to_string(g_date_get_year(day)) : "";
        g_date_free(day);
        return year;
    }
    return {};
}

} // namespace

// Each value is cut here already; the window's side cleans them again all the same.
TrackTags Pipeline::tags() const
{
    GstTagList *list = nullptr;
    // Asks for the tags of the first audio stream; the list returned is ours to unref, or null
    // when there is none.
    g_signal_emit_by_name(m_playbin, "get-audio-tags", 0, &list);
    TrackTags tags;
    if (!list)
        return tags;
    tags.title = cleanTag(textOf(list, GST_TAG_TITLE));
    for (const std::string &artist : textsOf(list, GST_TAG_ARTIST))
        tags.artists.push_back(cleanTag(artist));
    tags.album = cleanTag(textOf(list, GST_TAG_ALBUM));
    for (const std::string &artist : textsOf(list, GST_TAG_ALBUM_ARTIST))
        tags.albumArtists.push_back(cleanTag(artist));
    guint number = 0;
    // 99999 is kept, while 100000 leaves the field at its default; the bound also keeps the cast
    // to int in range.
    if (gst_tag_list_get_uint(list, GST_TAG_TRACK_NUMBER, &number) && number < 100000)
        tags.trackNumber = int(number);
    if (gst_tag_list_get_uint(list, GST_TAG_ALBUM_VOLUME_NUMBER, &number) && number < 100000)
        tags.discNumber = int(number);
    for (const std::string &genre : textsOf(list, GST_TAG_GENRE))
        tags.genres.push_back(cleanTag(genre));
    tags.date = cleanTag(dateOf(list));
    gst_tag_list_unref(list);
    return tags;
}

std::optional<std::int64_t> Pipeline::position() const
{
    gint64 position = 0;
    if (gst_element_query_position(m_output.sink, GST_FORMAT_TIME, &position))
        return position;
    return std::nullopt;
}

const Output &Pipeline::output() const
{
    return m_output;
}
