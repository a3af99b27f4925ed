#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Small audio files for tests, made at run time with GStreamer in a private temporary folder
// that lives as long as the test process. Each distinct tone is made once and reused.
//
//   QString mp3 = Fixtures::tone({Fixtures::Format::Mp3});           // 3 s, 1 kHz, amplitude 0.5
//   QString wav = Fixtures::tone({Fixtures::Format::Wav, 2.0, 440.0, 0.25, 1}); // 2 s mono
//
// A tone is a steady sine of the given peak amplitude (0..1 of full scale) on every channel,
// at 44100 Hz. An empty result means GStreamer could not make the file (a warning says why).
namespace Fixtures {

enum class Format {
    Mp3,               // constant bit rate with a Xing length header
    Mp3NoLengthHeader, // variable bit rate without Xing header: the length is only learnt while playing
    Wav,
    Mp4Aac,
    Flac,
    Ogg,               // Vorbis
};

struct Tone
{
    Format format;
    double seconds = 3.0;
    double frequency = 1000.0;
    double amplitude = 0.5;
    int channels = 2;
};

QString tone(const Tone &tone);

// A tone of `format` made as tone() makes it, carrying `tags`: GStreamer's tag names
// ("title", "artist", "track-number", "datetime"...) with their values as text, a name given
// again adding to a list. MP3 gets an ID3v2 tag, FLAC and Ogg Vorbis comments, M4A its atoms.
// A "datetime" (YYYY-MM-DD) goes as a date too: M4A's writer takes only that, and ID3v2's
// writer keeps only its year.
QString tagged(Format format, const QList<QPair<QString, QString>> &tags);

// A WAV, 16-bit stereo at 44.1 kHz, in which every frame tells its own place: frame n holds
// n % 16384 on the left and (n / 16384 + 1) * 256 on the right, never silent, values that
// pass the test sound server's conversions unchanged.
QString counting(double seconds);
// The place of a frame of counting(), from its left and right samples.
qint64 countingPlace(qint16 left, qint16 right);

// An MP4 holding one second of MPEG-4 video and no sound at all.
QString videoOnlyMp4();

// File-name suffix of a format, with its dot (".mp3").
QString suffix(Format format);

// The private temporary folder, for files a test writes itself.
QString folder();

} // namespace Fixtures
