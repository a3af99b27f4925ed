#include "support/sink_recording.h"

#include <QFile>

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
    if (m_recorder.state() != QProcess::NotRunning) {
        m_recorder.terminate();
        m_recorder.waitForFinished();
    }
    QFile f(m_file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double SinkRecording::longestGapMs(const QByteArray &samples)
{
    const qsizetype frames = samples.size() / 4;
    qsizetype first = -1;
    qsizetype longest = 0;
    qsizetype silentSince = -1;
    for (qsizetype i = 0; i < frames; ++i) {
        std::int16_t frame[2];
        std::memcpy(frame, samples.constData() + i * 4, sizeof frame);
        const bool silent = std::abs(frame[0]) < Silent && std::abs(frame[1]) < Silent;
        if (silent) {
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
