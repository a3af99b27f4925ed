#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"
#include "support/capture.h"
#include "support/fixtures.h"
#include "support/sound_server.h"
#include "support/levels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gst/gst.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

using Fixtures::Format;

namespace {

std::string bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

bool prerolled(GstEngine &engine)
{
    return QTest::qWaitFor([&] { return engine.Duration().has_value(); }, 5000);
}

// Gives the engine time to load a file. Its length is known then, but for an MP3 without a
// length header, which tells nothing before it plays.
bool loaded(GstEngine &engine, Format format)
{
    if (format != Format::Mp3NoLengthHeader)
        return prerolled(engine);
    QTest::qWait(300);
    return true;
}

// A sink sees the end of the file before the engine hears of it, and only then does the engine
// know the exact length of an MP3 without a length header.
bool heardOfTheEnd(GstEngine &engine)
{
    return QTest::qWaitFor([&] { return engine.State() == PlaybackState::Stopped; }, 2000);
}

// Plays a file from start to end into a fast capture and returns its levels.
Capture::Levels playThrough(GstEngine &engine, Capture &capture, const QString &path)
{
    capture.clear();
    if (!openAndWait(engine, bytes(path)) || !engine.Play() || !capture.waitForEnd())
        return {NAN, NAN};
    return capture.levels();
}

} // namespace

// What a failed comparison of engine events prints.
char *toString(const std::vector<EngineEvent::Kind> &kinds)
{
    static const char *const names[] = {"Loaded", "LoadFailed", "LengthChanged",
                                        "StateChanged", "Ended", "Seeked"};
    QByteArrayList text;
    for (const EngineEvent::Kind kind : kinds)
        text << names[int(kind)];
    return qstrdup(text.join(", ").constData());
}

class TestGstEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void playsEachFormatInRealTime_data();
    void playsEachFormatInRealTime();
    void lengthIsWhatPlays_data();
    void lengthIsWhatPlays();
    void writtenPositionLandsExactly_data();
    void writtenPositionLandsExactly();
    void positionPastTheEndEndsPlayback();
    void stopReturnsToTheStart();
    void seekAsTheEndArrivesPlaysOn();
    void pauseAtTheEndThenPlayStartsOver();

    void levels_data();
    void levels();
    void muteGivesDigitalSilence();
    void settingsSurviveOpen();

    void badNamesFailFastAndLeavePlaybackAlone_data();
    void badNamesFailFastAndLeavePlaybackAlone();
    void oddNamesPlay_data();
    void oddNamesPlay();
    void previousStepsBackThroughOpenedFiles();
    void noAudioOutputFailsOpen();
    void soundServerGoesAndComesBack();
    void fileSwappedAfterItsCheck_data();
    void fileSwappedAfterItsCheck();
    void nameThroughASymlinkAndDots();
    void previousSkipsBrokenHistory_data();
    void previousSkipsBrokenHistory();
    void thousandOpensLeaveNothingBehind();

private:
    void eachFormat();

    QString m_wav;
};

void TestGstEngine::initTestCase()
{
    m_wav = Fixtures::tone({Format::Wav});
    QVERIFY(!m_wav.isEmpty());
}

void TestGstEngine::eachFormat()
{
    QTest::addColumn<Format>("format");
    QTest::newRow("mp3") << Format::Mp3;
    QTest::newRow("mp3 without length header") << Format::Mp3NoLengthHeader;
    QTest::newRow("wav") << Format::Wav;
    QTest::newRow("mp4 aac") << Format::Mp4Aac;
    QTest::newRow("flac") << Format::Flac;
    QTest::newRow("ogg vorbis") << Format::Ogg;
}

void TestGstEngine::playsEachFormatInRealTime_data()
{
    eachFormat();
}

void TestGstEngine::lengthIsWhatPlays_data()
{
    eachFormat();
}

// Each format loads, knows its length, plays at the clock's pace into the sink and holds still
// while paused.
void TestGstEngine::playsEachFormatInRealTime()
{
    QFETCH(Format, format);
    const QString path = Fixtures::tone({format});
    QVERIFY(!path.isEmpty());
    Capture capture;
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QCOMPARE(engine.CurrentPosition(), 0.0);
    QVERIFY2(openAndWait(engine, bytes(path)), engine.LastError().c_str());
    QVERIFY(loaded(engine, format));
    QVERIFY(engine.Play());
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1000);
    const double played = *engine.CurrentPosition();
    const double elapsed = clock.elapsed() / 1000.0;
    QVERIFY2(std::abs(played - elapsed) < 0.15,
             qPrintable(QStringLiteral("position %1 after %2 s").arg(played).arg(elapsed)));
    QVERIFY(std::abs(capture.seconds() - elapsed) < 0.25);
    // Once playing, even an MP3 without length header tells its length.
    QVERIFY(engine.Duration());
    QVERIFY2(std::abs(*engine.Duration() - 3.0) < 0.1, QByteArray::number(*engine.Duration()));
    const Capture::Levels level = capture.levels();
    QVERIFY2(std::abs(level.left - ToneDb) < 0.6 && std::abs(level.right - ToneDb) < 0.6,
             qPrintable(QStringLiteral("%1 / %2 dB").arg(level.left).arg(level.right)));

    QVERIFY(engine.Pause());
    QTest::qWait(100);
    const double held = *engine.CurrentPosition();
    const double recorded = capture.seconds();
    QTest::qWait(400);
    QCOMPARE(*engine.CurrentPosition(), held);
    QCOMPARE(capture.seconds(), recorded);
}

// The length is known once the file has loaded and matches what plays, within 0.05 s. A
// variable-rate MP3 without a Xing header only has an estimate until it has played to its end.
void TestGstEngine::lengthIsWhatPlays()
{
    QFETCH(Format, format);
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(!engine.Duration());
    QVERIFY(openAndWait(engine, bytes(Fixtures::tone({format}))));
    QVERIFY(loaded(engine, format));
    const double whenLoaded = engine.Duration().value_or(0.0);
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(heardOfTheEnd(engine));
    const double played = capture.seconds();
    const double length = *engine.Duration();
    qInfo("length %.4f s once loaded, %.4f s at the end; %.4f s played", whenLoaded, length, played);
    QVERIFY(std::abs(played - 3.0) <= 0.05);
    QVERIFY(std::abs(length - played) <= 0.05);
    if (format != Format::Mp3NoLengthHeader)
        QVERIFY(std::abs(whenLoaded - played) <= 0.05);
}

void TestGstEngine::writtenPositionLandsExactly_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<bool>("beforeLoading");
    QTest::newRow("mp3 without length header, once loaded") << Format::Mp3NoLengthHeader << false;
    QTest::newRow("mp3 without length header, while loading") << Format::Mp3NoLengthHeader << true;
    QTest::newRow("mp3, once loaded") << Format::Mp3 << false;
    QTest::newRow("mp4 aac, while loading") << Format::Mp4Aac << true;
    QTest::newRow("ogg vorbis, once loaded") << Format::Ogg << false;
    QTest::newRow("flac, while loading") << Format::Flac << true;
}

// The position reads back at once, and what is played from there to the end is exactly the
// rest of the file.
void TestGstEngine::writtenPositionLandsExactly()
{
    QFETCH(Format, format);
    QFETCH(bool, beforeLoading);
    const QString path = Fixtures::tone({format, 4.0});
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(openAndWait(engine, bytes(path)));
    if (!beforeLoading)
        QVERIFY(loaded(engine, format));
    QVERIFY(engine.CurrentPosition(3));
    QCOMPARE(*engine.CurrentPosition(), 3.0);
    QVERIFY(loaded(engine, format));
    QVERIFY(std::abs(*engine.CurrentPosition() - 3.0) <= 0.1);
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(heardOfTheEnd(engine));
    const double rest = *engine.Duration() - 3.0;
    QVERIFY2(std::abs(capture.seconds() - rest) <= 0.1,
             qPrintable(QStringLiteral("played %1 s of %2").arg(capture.seconds()).arg(rest)));
}

void TestGstEngine::positionPastTheEndEndsPlayback()
{
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(openAndWait(engine, bytes(m_wav)));
    QVERIFY(prerolled(engine));
    QVERIFY(!engine.CurrentPosition(-1));
    QVERIFY(engine.CurrentPosition(1000));
    QVERIFY(*engine.CurrentPosition() <= 3.0);
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd(2000));
    QVERIFY(capture.seconds() < 0.1);
    // After the end, Play starts over. The end reaches the engine through the bus a moment
    // after the sink has seen it.
    QTest::qWait(200);
    capture.clear();
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(std::abs(capture.seconds() - 3.0) < 0.01);
}

void TestGstEngine::stopReturnsToTheStart()
{
    Capture capture;
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(engine.Stop());
    QVERIFY(openAndWait(engine, bytes(m_wav)));
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForSeconds(0.6));
    QVERIFY(*engine.CurrentPosition() > 0.4);
    QVERIFY(engine.Stop());
    QCOMPARE(*engine.CurrentPosition(), 0.0);
    QVERIFY(engine.Duration());
    const double recorded = capture.seconds();
    QTest::qWait(300);
    QCOMPARE(capture.seconds(), recorded);
    QCOMPARE(*engine.CurrentPosition(), 0.0);

    QVERIFY(engine.Play());
    QTest::qWait(300);
    const double position = *engine.CurrentPosition();
    QVERIFY2(position > 0.15 && position < 0.5, QByteArray::number(position));
}

// A seek written while the end of the file is on its way to the engine: the end belongs to
// before the seek, and the file plays on from where the seek went, as the engine says. The
// capture keeps the clock's pace: one that took the file in a moment would end it again
// before the state is read.
void TestGstEngine::seekAsTheEndArrivesPlaysOn()
{
    const QString song = Fixtures::tone({Format::Wav, 0.5});
    Capture capture;
    GstEngine engine(postToMainThread(), {capture.sinks()});
    for (int round = 0; round < 10; ++round) {
        QVERIFY(openAndWait(engine, bytes(song)));
        capture.clear();
        QVERIFY(engine.Play());
        QVERIFY(capture.waitForEnd());
        QVERIFY(engine.CurrentPosition(0));
        QVERIFY(QTest::qWaitFor([&] { return capture.seconds() > 0.1; }, 2000));
        QCOMPARE(engine.State(), PlaybackState::Playing);
        QVERIFY(heardOfTheEnd(engine));
    }
}

// Pausing a file that played to its end leaves it there: play starts it over.
void TestGstEngine::pauseAtTheEndThenPlayStartsOver()
{
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(openAndWait(engine, bytes(m_wav)));
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(heardOfTheEnd(engine));
    QVERIFY(engine.Pause());
    QCOMPARE(engine.State(), PlaybackState::Stopped);
    capture.clear();
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(std::abs(capture.seconds() - 3.0) < 0.01);
}

void TestGstEngine::levels_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("balance");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("leftDb");
    QTest::addColumn<double>("rightDb");
    QTest::newRow("full") << 0 << 0 << 2 << 0.0 << 0.0;
    QTest::newRow("volume -2500") << -2500 << 0 << 2 << -25.0 << -25.0;
    QTest::newRow("volume -1262") << -1262 << 0 << 2 << -12.62 << -12.62;
    QTest::newRow("balance -5000") << 0 << -5000 << 2 << 0.0 << -50.0;
    QTest::newRow("balance 5000") << 0 << 5000 << 2 << -50.0 << 0.0;
    QTest::newRow("balance -501") << 0 << -501 << 2 << 0.0 << -5.01;
    QTest::newRow("volume and balance") << -1000 << 2000 << 2 << -30.0 << -10.0;
    QTest::newRow("mono, full") << 0 << 0 << 1 << 0.0 << 0.0;
    QTest::newRow("mono, balance -5000") << 0 << -5000 << 1 << 0.0 << -50.0;
    QTest::newRow("mono, volume -2500, balance 5000") << -2500 << 5000 << 1 << -75.0 << -25.0;
}

// The output level of each channel, relative to the file's, within 0.1 dB.
void TestGstEngine::levels()
{
    QFETCH(int, volume);
    QFETCH(int, balance);
    QFETCH(int, channels);
    QFETCH(double, leftDb);
    QFETCH(double, rightDb);
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(engine.Volume(volume));
    QVERIFY(engine.Balance(balance));
    QCOMPARE(*engine.Balance(), balance);
    const Capture::Levels level =
        playThrough(engine, capture, Fixtures::tone({Format::Wav, 1.0, 1000.0, 0.5, channels}));
    qInfo("volume %d balance %d: left %.3f dB, right %.3f dB", volume, balance,
          level.left - ToneDb, level.right - ToneDb);
    QVERIFY(std::abs(level.left - ToneDb - leftDb) <= 0.1);
    QVERIFY(std::abs(level.right - ToneDb - rightDb) <= 0.1);
}

void TestGstEngine::muteGivesDigitalSilence()
{
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QCOMPARE(*engine.Mute(), false);
    QVERIFY(engine.Volume(-600));
    QVERIFY(engine.Balance(-5000));
    QVERIFY(engine.Mute(true));
    QCOMPARE(*engine.Mute(), true);
    QCOMPARE(*engine.Balance(), -5000);
    QVERIFY(!std::isnan(playThrough(engine, capture, m_wav).left));
    QVERIFY(capture.seconds() > 2.9);
    QVERIFY(capture.silent());

    // Unmuting brings back the level set before.
    QVERIFY(engine.Mute(false));
    QCOMPARE(*engine.Mute(), false);
    const Capture::Levels level = playThrough(engine, capture, m_wav);
    QVERIFY(std::abs(level.left - ToneDb + 6.0) <= 0.1);
    QVERIFY(std::abs(level.right - ToneDb + 56.0) <= 0.1);
}

// Volume, balance and mute stay as set when another file is opened, and while one plays.
void TestGstEngine::settingsSurviveOpen()
{
    Capture capture;
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(engine.Volume(-2500));
    QVERIFY(engine.Balance(5000));
    QVERIFY(openAndWait(engine, bytes(Fixtures::tone({Format::Flac}))));
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForSeconds(0.5));
    capture.clear();
    QVERIFY(openAndWait(engine, bytes(m_wav)));
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForSeconds(0.5));
    Capture::Levels level = capture.levels(0.0);
    QVERIFY(std::abs(level.left - ToneDb + 75.0) <= 0.1);
    QVERIFY(std::abs(level.right - ToneDb + 25.0) <= 0.1);

    // Mute while playing silences at once and survives the next file.
    QVERIFY(engine.Mute(true));
    QTest::qWait(200);
    capture.clear();
    QVERIFY(capture.waitForSeconds(0.3));
    QVERIFY(capture.silent());
    QVERIFY(openAndWait(engine, bytes(Fixtures::tone({Format::Ogg}))));
    capture.clear();
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForSeconds(0.3));
    QVERIFY(capture.silent());
    QCOMPARE(*engine.Balance(), 5000);
}

void TestGstEngine::badNamesFailFastAndLeavePlaybackAlone_data()
{
    QTest::addColumn<QByteArray>("name");
    const QString dir = Fixtures::folder();
    const auto write = [&](const QString &name, const QByteArray &content) {
        QFile f(dir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
        return QFile::encodeName(f.fileName());
    };
    QByteArray random(64 * 1024, '\0');
    for (char &c : random)
        c = char(std::rand());
    const QByteArray fifo = QFile::encodeName(dir + QStringLiteral("/pipe.mp3"));
    ::unlink(fifo.constData());
    if (mkfifo(fifo.constData(), 0644) != 0)
        qFatal("cannot make a FIFO");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("missing") << QFile::encodeName(dir + QStringLiteral("/missing.mp3"));
    QTest::newRow("folder") << QFile::encodeName(dir);
    QTest::newRow("fifo") << fifo;
    QTest::newRow("device") << QByteArray("/dev/zero");
    QTest::newRow("zero bytes") << write(QStringLiteral("empty.mp3"), {});
    QTest::newRow("random bytes named .mp3") << write(QStringLiteral("random.mp3"), random);
    QTest::newRow("text named .wav") << write(QStringLiteral("text.wav"), "not a sound\n");
    if (geteuid() != 0) {
        const QByteArray locked = write(QStringLiteral("locked.wav"), {});
        QFile::copy(m_wav, QFile::decodeName(locked));
        chmod(locked.constData(), 0);
        QTest::newRow("unreadable") << locked;
    }
}

void TestGstEngine::badNamesFailFastAndLeavePlaybackAlone()
{
    QFETCH(QByteArray, name);
    Capture capture;
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(openAndWait(engine, bytes(m_wav)));
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForSeconds(0.5));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!openAndWait(engine, name.toStdString()));
    const qint64 took = clock.elapsed();
    qInfo("failed in %lld ms: %s", took, engine.LastError().c_str());
    QVERIFY(took < 1000);
    QVERIFY(!engine.LastError().empty());

    // The file that was playing goes on as before.
    const double before = *engine.CurrentPosition();
    QVERIFY(before >= 0.2);
    QTest::qWait(300);
    QVERIFY(*engine.CurrentPosition() > before + 0.2);
    QVERIFY(std::abs(*engine.Duration() - 3.0) < 0.01);
    QVERIFY(!capture.silent());
}

void TestGstEngine::oddNamesPlay_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("blanks") << QByteArray("a tune  with blanks.mp3");
    QTest::newRow("hash") << QByteArray("track#1.mp3");
    QTest::newRow("percent") << QByteArray("100%25 sure.mp3");
    QTest::newRow("question mark") << QByteArray("why?.mp3");
    QTest::newRow("colon") << QByteArray("http:x.mp3");
    QTest::newRow("looks like a uri") << QByteArray("file:tune.mp3");
    QTest::newRow("non-ascii") << QByteArray("Gänsefüßchen – ♪.mp3");
    QTest::newRow("not utf-8") << QByteArray("caf\xe9\xff.mp3");
    QTest::newRow("leading dash") << QByteArray("-x.mp3");
    QTest::newRow("wrong suffix") << QByteArray("tune.wav.txt");
}

// Each name is the file it names: given without folder from the current folder, and in full.
void TestGstEngine::oddNamesPlay()
{
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    const QByteArray full = QFile::encodeName(dir.path()) + '/' + name;
    std::filesystem::copy_file(bytes(Fixtures::tone({Format::Mp3})), full.toStdString());
    // QTemporaryDir cannot remove a name that is not UTF-8.
    const auto remove = qScopeGuard([&] { std::filesystem::remove(full.toStdString()); });
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    const bool openedByName = openAndWait(engine, name.toStdString());
    QDir::setCurrent(previous);
    QVERIFY2(openedByName, engine.LastError().c_str());
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(capture.seconds() > 2.9);

    capture.clear();
    QVERIFY2(openAndWait(engine, full.toStdString()), engine.LastError().c_str());
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(capture.seconds() > 2.9);
}

// Files of different lengths tell which one is loaded.
void TestGstEngine::previousStepsBackThroughOpenedFiles()
{
    const QString one = Fixtures::tone({Format::Wav, 1.0});
    const QString two = Fixtures::tone({Format::Wav, 2.0});
    const QString three = Fixtures::tone({Format::Wav, 3.0});
    Capture capture;
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(!awaitVerdict(engine, engine.Previous()));
    const auto loaded = [&](double seconds) {
        return QTest::qWaitFor([&] { return engine.Duration() == seconds; }, 3000);
    };
    QVERIFY(openAndWait(engine, bytes(one)));
    QVERIFY(openAndWait(engine, bytes(two)));
    QVERIFY(!openAndWait(engine, bytes(QStringLiteral("/nonexistent.wav"))));
    QVERIFY(openAndWait(engine, bytes(three)));
    QVERIFY(loaded(3.0));

    QVERIFY(awaitVerdict(engine, engine.Previous()));
    QVERIFY(loaded(2.0));
    QVERIFY(capture.waitForSeconds(0.2));
    QVERIFY(awaitVerdict(engine, engine.Previous()));
    QVERIFY(loaded(1.0));
    // With no earlier file, the current one starts again from its start.
    QTest::qWait(500);
    QVERIFY(*engine.CurrentPosition() > 0.4);
    QVERIFY(awaitVerdict(engine, engine.Previous()));
    QTest::qWait(100);
    QVERIFY(*engine.CurrentPosition() < 0.3);
    QCOMPARE(*engine.Duration(), 1.0);
    capture.clear();
    QVERIFY(capture.waitForSeconds(0.2));
}

// With no sound server and no device, the desktop output would play into nothing: Open says so
// instead of pretending to play.
void TestGstEngine::noAudioOutputFailsOpen()
{
    const SoundServerAt restore("unix:/nonexistent/zevplayer-no-server");
    GstEngine engine(postToMainThread());
    QElapsedTimer clock;
    clock.start();
    const bool opened = openAndWait(engine, bytes(m_wav));
    const qint64 took = clock.elapsed();
    if (opened)
        QSKIP("this machine has a sound device besides PulseAudio");
    qInfo("failed in %lld ms: %s", took, engine.LastError().c_str());
    QVERIFY(took < 1000);
    QVERIFY(QString::fromStdString(engine.LastError()).contains(QStringLiteral("no audio output")));
    QVERIFY(!engine.Play());
}

// The sound server goes away while a file plays and comes back: nothing hangs, a play meanwhile
// fails with the no-output reason, and once the server is back a file plays on it again
// without a new engine.
void TestGstEngine::soundServerGoesAndComesBack()
{
    QTemporaryDir dir;
    SoundServer server(dir.path());
    const SoundServerAt restore(server.address().toUtf8());
    QVERIFY(server.start());
    const QString song = Fixtures::tone({Format::Wav, 30.0});
    GstEngine engine(postToMainThread());
    // Plays at the server's pace: more than a second of it in a little over a second.
    const auto plays = [&] {
        if (!openAndWait(engine, bytes(song)) || !engine.Play())
            return false;
        return QTest::qWaitFor([&] { return engine.CurrentPosition().value_or(0) > 1.0; }, 5000);
    };
    QVERIFY(plays());

    server.stop();
    QTest::qWait(500);
    std::string reason;
    QVERIFY(!openAndWait(engine, bytes(song), &reason));
    qInfo("with the server gone: %s", reason.c_str());
    QVERIFY(QString::fromStdString(reason).contains(QStringLiteral("no audio output")));

    QVERIFY(server.start());
    QVERIFY(plays());
}

void TestGstEngine::fileSwappedAfterItsCheck_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("swapped for a FIFO") << true;
    QTest::newRow("swapped for another file") << false;
}

// Between the check of a name and its loading, something else takes the name: the engine plays
// the file it checked (3 s), never what came in its place.
void TestGstEngine::fileSwappedAfterItsCheck()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.filePath(QStringLiteral("song.wav")));
    QVERIFY(QFile::copy(m_wav, QFile::decodeName(name)));
    const QString other = Fixtures::tone({Format::Wav, 1.0});
    Capture capture(false);
    GstEngine::Setup setup{capture.sinks(), [&](const std::string &checked) {
        ::rename(checked.c_str(), (checked + ".old").c_str());
        if (fifo)
            ::mkfifo(checked.c_str(), 0600);
        else
            std::filesystem::copy_file(bytes(other), checked);
    }};
    GstEngine engine(postToMainThread(), setup);
    QVERIFY2(openAndWait(engine, name.toStdString()), engine.LastError().c_str());
    QCOMPARE(*engine.Duration(), 3.0);
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForEnd());
    QVERIFY(capture.seconds() > 2.9);
}

// "a/link/../x.wav" is what the file system makes of it: x.wav beside the link's target, not
// the x.wav in a/.
void TestGstEngine::nameThroughASymlinkAndDots()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a")) && QDir(dir.path()).mkpath(QStringLiteral("b/sub")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("b/sub")), dir.filePath(QStringLiteral("a/link"))));
    QVERIFY(QFile::copy(Fixtures::tone({Format::Wav, 1.0}), dir.filePath(QStringLiteral("a/x.wav"))));
    QVERIFY(QFile::copy(Fixtures::tone({Format::Wav, 2.0}), dir.filePath(QStringLiteral("b/x.wav"))));
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    QVERIFY(openAndWait(engine, bytes(dir.filePath(QStringLiteral("a/link/../x.wav")))));
    QCOMPARE(*engine.Duration(), 2.0);
}

void TestGstEngine::previousSkipsBrokenHistory_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("entry deleted since") << true;
    QTest::newRow("entry garbled since") << false;
}

// Files of 1, 2 and 3 s played in turn; the 2 s one is then deleted or overwritten with noise.
// Previous from the 3 s file skips it to the 1 s one while the 3 s file plays on until then,
// and the next Previous starts the 1 s file again rather than failing on the broken entry.
void TestGstEngine::previousSkipsBrokenHistory()
{
    QFETCH(bool, deleted);
    QTemporaryDir dir;
    QStringList files;
    for (int seconds : {1, 2, 3}) {
        files << dir.filePath(QStringLiteral("%1.wav").arg(seconds));
        QVERIFY(QFile::copy(Fixtures::tone({Format::Wav, double(seconds)}), files.last()));
    }
    Capture capture;
    GstEngine engine(postToMainThread(), {capture.sinks()});
    for (const QString &file : files)
        QVERIFY(openAndWait(engine, bytes(file)));
    QVERIFY(engine.Play());
    QVERIFY(capture.waitForSeconds(0.3));
    if (deleted) {
        QVERIFY(QFile::remove(files[1]));
    } else {
        QFile garbled(files[1]);
        QVERIFY(garbled.open(QIODevice::WriteOnly | QIODevice::Truncate));
        garbled.write(QByteArray(20000, '\x5a'));
    }

    QVERIFY(awaitVerdict(engine, engine.Previous()));
    QCOMPARE(*engine.Duration(), 1.0);
    QCOMPARE(engine.State(), PlaybackState::Playing);
    QTest::qWait(500);
    QVERIFY(awaitVerdict(engine, engine.Previous()));
    QCOMPARE(*engine.Duration(), 1.0);
    QVERIFY(*engine.CurrentPosition() < 0.3);
}

namespace {

int entries(const char *folder)
{
    return int(std::distance(std::filesystem::directory_iterator(folder),
                             std::filesystem::directory_iterator()));
}

} // namespace

// A thousand opens, most abandoned by the next before they answer: no descriptor and no
// thread is left behind.
void TestGstEngine::thousandOpensLeaveNothingBehind()
{
    Capture capture(false);
    GstEngine engine(postToMainThread(), {capture.sinks()});
    const auto settle = [&] {
        QVERIFY(openAndWait(engine, bytes(m_wav)));
        QTest::qWait(1000);
    };
    settle();
    const int fds = entries("/proc/self/fd");
    const int threads = entries("/proc/self/task");
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t ticket = engine.Open(bytes(m_wav));
        if (i % 50 == 0)
            QVERIFY(awaitVerdict(engine, ticket));
        QCoreApplication::processEvents();
    }
    settle();
    qInfo("descriptors %d then %d, threads %d then %d", fds, entries("/proc/self/fd"), threads,
          entries("/proc/self/task"));
    QCOMPARE(entries("/proc/self/fd"), fds);
    QVERIFY(entries("/proc/self/task") <= threads);
}

QTEST_MAIN(TestGstEngine)
#include "test_gst_engine.moc"
