#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <optional>
#include <vector>

// What reaches the test sound server's null sink, recorded from the moment it is made: 16-bit
// stereo at 44.1 kHz, a short latency so the file stays close behind the sound. A stream of
// zeros plays meanwhile: a null sink with nothing playing records nothing, where a silence
// must show as one.
class SinkRecording
{
public:
    explicit SinkRecording(const QString &file);
    ~SinkRecording();

    // Stops recording; the samples recorded.
    QByteArray stop();

    // The place in a Fixtures::counting() file of the last sound recorded so far, if any: what
    // the sink plays about now, as the recorder's latency allows.
    std::optional<qint64> lastPlace() const;

    // The longest silence in `samples` between the first and the last sound, in ms.
    static double longestGapMs(const QByteArray &samples);
    // From the first sound in `samples` to the last, in seconds.
    static double soundSeconds(const QByteArray &samples);
    // The silence before the first sound in `samples`, in ms; all of it when none came.
    static double silenceBeforeMs(const QByteArray &samples);
    // The places in the file of the frames recorded from a Fixtures::counting() file, in
    // order, silences left out.
    static std::vector<qint64> places(const QByteArray &samples);

private:
    QString m_file;
    QProcess m_recorder;
    QProcess m_zeros;
};
