/*
 * Writes test media into one temporary folder, by running GStreamer pipelines described as text
 * or, for the counting WAV, by laying out the bytes directly. Each maker returns the file's path;
 * on failure it removes the partial file and returns an empty string. Tones are remembered by name
 * and a counting file is found on disk, while each call for a tagged file makes a new numbered
 * one.
 */
#include "support/fixtures.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtDebug>

#include <gst/gst.h>

namespace Fixtures {
namespace {

constexpr int Rate = 44100;
// Ten buffers a second, so any length in tenths of a second comes out exact.
constexpr int SamplesPerBuffer = Rate / 10;

QString encoder(Format format)
{
    switch (format) {
    case Format::Mp3:
        return QStringLiteral("lamemp3enc target=bitrate bitrate=128 cbr=true ! xingmux");
    case Format::Mp3NoLengthHeader:
        return QStringLiteral("lamemp3enc target=quality quality=4");
    case Format::Wav:
        return QStringLiteral("wavenc");
    case Format::Mp4Aac:
        return QStringLiteral("avenc_aac ! mp4mux");
    case Format::Flac:
        return QStringLiteral("flacenc");
    case Format::Ogg:
        return QStringLiteral("vorbisenc ! oggmux");
    }
    return {};
}

// Runs the pipeline until end of stream or an error and returns true only for end of stream; 30
// seconds with neither counts as failure.
bool runToEnd(const QString &description, const GstTagList *tags = nullptr)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        qWarning("fixture pipeline: %s", error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    // gst_parse_launch() can return a pipeline and still set the error for a recoverable problem,
    // so it is freed on this path as well.
    g_clear_error(&error);
    if (tags) {
        // The tags go to an element with the tag setter interface, which writes them into the
        // file, so they must be merged before the pipeline starts.
        GstElement *setter = gst_bin_get_by_interface(GST_BIN(pipeline), GST_TYPE_TAG_SETTER);
        if (setter) {
            gst_tag_setter_merge_tags(GST_TAG_SETTER(setter), tags, GST_TAG_MERGE_REPLACE);
            gst_object_unref(setter);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg && !ok) {
        gst_message_parse_error(msg, &error, nullptr);
        qWarning("fixture pipeline: %s", error->message);
        g_clear_error(&error);
    }
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference is dropped; this also
    // closes the output file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

} // namespace

QString suffix(Format format)
{
    switch (format) {
    case Format::Mp3:
    case Format::Mp3NoLengthHeader:
        return QStringLiteral(".mp3");
    case Format::Wav:
        return QStringLiteral(".wav");
    case Format::Mp4Aac:
        return QStringLiteral(".m4a");
    case Format::Flac:
        return QStringLiteral(".flac");
    case Format::Ogg:
        return QStringLiteral(".ogg");
    }
    return {};
}

QString folder()
{
    // Created on the first call and removed with its contents when static objects are destroyed at
    // exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zev-fixtures-XXXXXX"));
    return dir.path();
}

namespace {

// The left side counts 0 to 16383 and the right side numbers the spans in steps of 256, starting
// at 256. The right side fits a signed 16-bit sample for 127 spans, which is about 47 seconds at
// 44100 Hz.
constexpr int CountingSpan = 16384;
constexpr int CountingStep = 256;

} // namespace

QString counting(double seconds)
{
    const QString path = folder() + QStringLiteral("/counting-%1s.wav").arg(seconds);
    if (QFile::exists(path))
        return path;
    const quint32 frames = quint32(seconds * Rate);
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = frames * 4;
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 is 36, plus the
    // samples.
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    // The format chunk: 16 bytes long, PCM, two channels, frames per second, bytes per second, 4
    // bytes per frame, 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(2) << quint32(Rate) << quint32(Rate * 4)
        << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (quint32 n = 0; n < frames; ++n)
        out << qint16(n % CountingSpan) << qint16((n / CountingSpan + 1) * CountingStep);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) {
        QFile::remove(path);
        return {};
    }
    return path;
}

qint64 countingPlace(qint16 left, qint16 right)
{
    // Undoes counting(): frame 20000 is written as left 3616 and right 512, and (512 / 256 - 1) *
    // 16384 + 3616 gives 20000 again.
    return qint64(right / CountingStep - 1) * CountingSpan + left;
}

QString tone(const Tone &t)
{
    static QMap<QString, QString> made;
    gst_init_check(nullptr, nullptr, nullptr);

    // Carries every field of the tone, so it serves as both file name and cache key; a new field
    // must be added here or different tones would share a file.
    const QString name = QStringLiteral("tone-%1-%2s-%3Hz-%4-%5ch%6")
                             .arg(int(t.format))
                             .arg(t.seconds)
                             .arg(t.frequency)
                             .arg(t.amplitude)
                             .arg(t.channels)
                             .arg(suffix(t.format));
    if (made.contains(name))
        return made.value(name);

    const QString path = folder() + QLatin1Char('/') + name;
    // 3 seconds make 3 * 44100 / 4410 = 30 buffers; other lengths are rounded to the nearest tenth
    // of a second.
    const int buffers = qRound(t.seconds * Rate / SamplesPerBuffer);
    const QString description =
        QStringLiteral("audiotestsrc wave=sine freq=%1 volume=%2 samplesperbuffer=%3 num-buffers=%4"
                       " ! audio/x-raw,format=S16LE,rate=%5,channels=%6 ! audioconvert ! %7"
                       " ! filesink location=\"%8\"")
            .arg(t.frequency)
            .arg(t.amplitude)
            .arg(SamplesPerBuffer)
            .arg(buffers)
            .arg(Rate)
            .arg(t.channels)
            .arg(encoder(t.format), path);
    if (!runToEnd(description)) {
        QFile::remove(path);
        return {};
    }
    made.insert(name, path);
    return path;
}

QString tagged(Format format, const QList<QPair<QString, QString>> &tags)
{
    static int made = 0;
    gst_init_check(nullptr, nullptr, nullptr);
    GstTagList *list = gst_tag_list_new_empty();
    for (const auto &[name, text] : tags) {
        const QByteArray tag = name.toUtf8();
        // A value must have the type GStreamer registered for its tag, so that type decides how
        // the text is converted: "track-number" becomes an unsigned integer.
        const GType type = gst_tag_get_type(tag.constData());
        GValue value = G_VALUE_INIT;
        if (type == G_TYPE_UINT) {
            g_value_init(&value, G_TYPE_UINT);
            g_value_set_uint(&value, text.toUInt());
        } else if (type == GST_TYPE_DATE_TIME) {
            GstDateTime *when = gst_date_time_new_from_iso8601_string(text.toUtf8().constData());
            GDate *day = g_date_new_dmy(GDateDay(gst_date_time_get_day(when)),
                                        GDateMonth(gst_date_time_get_month(when)),
                                        GDateYear(gst_date_time_get_year(when)));
            gst_tag_list_add(list, GST_TAG_MERGE_APPEND, GST_TAG_DATE, day, nullptr);
            g_date_free(day);
            g_value_init(&value, GST_TYPE_DATE_TIME);
            // Hands the GstDateTime over to the value, so g_value_unset() frees it; the list took
            // its own copy of day, which is freed by hand.
            g_value_take_boxed(&value, when);
        } else {
            g_value_init(&value, G_TYPE_STRING);
            g_value_set_string(&value, text.toUtf8().constData());
        }
        gst_tag_list_add_value(list, GST_TAG_MERGE_APPEND, tag.constData(), &value);
        g_value_unset(&value);
    }
    const QString path = folder() + QStringLiteral("/tagged-%1%2").arg(++made).arg(suffix(format));
    // The plain MP3 chain needs id3v2mux to carry the tags; the FLAC, Ogg and MP4 chains have
    // elements that take them.
    const QString muxer = format == Format::Mp3 ? QStringLiteral(" ! id3v2mux") : QString();
    const bool ok = runToEnd(
        QStringLiteral("audiotestsrc wave=sine freq=440 volume=0.5 samplesperbuffer=%1 num-buffers=20"
                       " ! audio/x-raw,format=S16LE,rate=%2,channels=2 ! audioconvert ! %3%4"
                       " ! filesink location=\"%5\"")
            .arg(SamplesPerBuffer)
            .arg(Rate)
            .arg(encoder(format), muxer, path),
        list);
    gst_tag_list_unref(list);
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return path;
}

QString videoOnlyMp4()
{
    gst_init_check(nullptr, nullptr, nullptr);
    const QString path = folder() + QStringLiteral("/video-only.mp4");
    if (!runToEnd(QStringLiteral("videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48,"
                                 "framerate=10/1 ! avenc_mpeg4 ! mp4mux ! filesink location=\"%1\"")
                      .arg(path))) {
        QFile::remove(path);
        return {};
    }
    return path;
}

} // namespace Fixtures
