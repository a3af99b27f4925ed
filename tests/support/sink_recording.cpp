/*
 * Records what the sound server's null sink plays: parec writes its monitor to a file as raw
 * 16-bit stereo while pacat feeds zeros to the same sink. stop() ends both and returns the bytes,
 * which the measuring methods read in frames of 4 bytes. lastPlace() reads the file itself, so it
 * also works while recording goes on.
 */
#include "support/sink_recording.h"
#include "support/fixtures.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int Rate = 44100;
// Quieter than this on both sides is silence: far below any tone the fixtures make, far above
// the rounding of a muted stream.
constexpr int Silent = 64;

} // namespace

SinkRecording::SinkRecording(const QString &file) : m_file(file)
{
    // Endless silence, started before the recorder, keeps a stream playing into the sink between
    // the sounds under test.
    m_zeros.start(QStringLiteral("pacat"),
                  {QStringLiteral("--playback"), QStringLiteral("-d"), QStringLiteral("null"),
                   QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--channels=2"), QStringLiteral("--rate=44100"),
                   QStringLiteral("--latency-msec=10"), QStringLiteral("/dev/zero")});
    m_zeros.waitForStarted();
    m_recorder.setStandardOutputFile(file);
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("null.monitor"), QStringLiteral("--raw"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--channels=2"),
                      QStringLiteral("--rate=44100"), QStringLiteral("--latency-msec=10")});
    m_recorder.waitForStarted();
}

SinkRecording::~SinkRecording()
{
    stop();
}

QByteArray SinkRecording::stop()
{
    // The destructor comes here again after a test's own stop(), and then skips the recorder.
    // Waiting for parec to exit lets it finish writing before the file is read.
    if (m_recorder.state() != QProcess::NotRunning) {
        m_recorder.terminate();
        m_recorder.waitForFinished();
    }
    m_zeros.kill();
    m_zeros.waitForFinished();
    QFile f(m_file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

bool silentAt(const QByteArray &samples, qsizetype frame)
{
    std::int16_t sides[2];
    std::memcpy(sides, samples.constData() + frame * 4, sizeof sides);
    // Both sides must be quiet: a counting() frame with 0 on the left still has at least 256 on
    // the right in its first spans, so it is not taken for silence.
    return std::abs(sides[0]) < Silent && std::abs(sides[1]) < Silent;
}

// The place in a Fixtures::counting() file of the frame at `frame`.
qint64 placeAt(const QByteArray &samples, qsizetype frame)
{
    std::int16_t sides[2];
    std::memcpy(sides, samples.constData() + frame * 4, sizeof sides);
    return Fixtures::countingPlace(sides[0], sides[1]);
}

} // namespace

double SinkRecording::soundSeconds(const QByteArray &samples)
{
    const qsizetype frames = samples.size() / 4;
    qsizetype first = 0;
    qsizetype last = frames - 1;
    while (first < frames && silentAt(samples, first))
        ++first;
    while (last > first && silentAt(samples, last))
        --last;
    // Pauses between the first and last sound count as sound. When the recording is empty or all
    // silent, first has reached frames and the result is 0.
    return first < frames ? double(last - first + 1) / Rate : 0.0;
}

std::vector<qint64> SinkRecording::places(const QByteArray &samples)
{
    std::vector<qint64> places;
    for (qsizetype i = 0; i < samples.size() / 4; ++i) {
        if (silentAt(samples, i))
            continue;
        places.push_back(placeAt(samples, i));
    }
    return places;
}

// The tail is enough: the recorder writes as it goes.
std::optional<qint64> SinkRecording::lastPlace() const
{
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A quarter second of frames.
    constexpr qint64 Tail = Rate / 4 * 4;
    // Rounded down to a whole frame, or left and right would be swapped or split: a size of 50002
    // gives (50002 - 44100) / 4 * 4 = 5900.
    f.seek(std::max<qint64>(0, (f.size() - Tail) / 4 * 4));
    const QByteArray samples = f.read(Tail);
    for (qsizetype i = samples.size() / 4 - 1; i >= 0; --i) {
        if (!silentAt(samples, i))
            return placeAt(samples, i);
    }
    return std::nullopt;
}

double SinkRecording::silenceBeforeMs(const QByteArray &samples)
{
    qsizetype first = 0;
    while (first < samples.size() / 4 && silentAt(samples, first))
        ++first;
    return first * 1000.0 / Rate;
}

double SinkRecording::longestGapMs(const QByteArray &samples)
{
    const qsizetype frames = samples.size() / 4;
    // Stays -1 until the first sound, so leading silence is not counted; trailing silence is not
    // either, as no sound ends it. Silence in frames 1000 to 1440 with sound at 1441 gives 441
    // frames, 10 ms.
    qsizetype first = -1;
    qsizetype longest = 0;
    qsizetype silentSince = -1;
    for (qsizetype i = 0; i < frames; ++i) {
        if (silentAt(samples, i)) {
            if (silentSince < 0)
                silentSince = i;
            continue;
        }
        if (first < 0)
            first = i;
        else if (silentSince >= 0)
            longest = std::max(longest, i - silentSince);
        silentSince = -1;
    }
    return longest * 1000.0 / Rate;
}
