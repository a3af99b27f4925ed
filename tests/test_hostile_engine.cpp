// The window against an engine process in the hands of a hostile file: whatever the process
// reports, the window computes only with numbers that make sense, shows only the name it asked
// for, stays responsive, tells the desktop no more than a few times a second, and gives the
// file up once its processes keep crashing. The stand-in engine is tests/hostile_engine.cpp.

#include "desktop/mpris_service.h"
#include "engine/client/engine_client.h"
#include "engine/client/engine_loader.h"
#include "engine/wire/messages.h"
#include "main_window/form1.h"
#include "support/chosen_file.h"
#include "support/modal_closer.h"
#include "support/sound_server.h"
#include "support/stall_watch.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace {

constexpr qint64 Second = 1000000000;
constexpr qint64 Huge = std::numeric_limits<qint64>::max();
constexpr qint64 Tiny = std::numeric_limits<qint64>::min();
constexpr qint64 Longest = wire::LongestNs;

// A D-Bus daemon of the test's own, ended with it.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (m_daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QString address;

private:
    QProcess m_daemon;
};

// When each of a kind of signal of the player reached another client of the bus.
class SignalClock : public QObject
{
    Q_OBJECT

public:
    SignalClock() { clock.start(); }
    QList<qint64> heardAtMs;
    QElapsedTimer clock;

public slots:
    void heard() { heardAtMs.append(clock.elapsed()); }
};

// The most signals heard within any one second.
int busiestSecond(const QList<qint64> &atMs)
{
    int most = 0;
    for (qsizetype first = 0, last = 0; last < atMs.size(); ++last) {
        while (atMs[last] - atMs[first] >= 1000)
            ++first;
        most = std::max(most, int(last - first + 1));
    }
    return most;
}

// Runs the event loop as the program does, sleeping only while nothing is ready (a test's
// wait sleeps between rounds, and would hold reports up itself), until `done` or timeoutMs.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A report through a socket pair as between the processes: what the window's side takes.
std::optional<wire::Report> throughTheWire(const wire::Report &report)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return std::nullopt;
    bool closed = false;
    std::optional<wire::Report> taken;
    if (wire::send(pair[1], report))
        taken = wire::receiveReport(pair[0], closed);
    ::close(pair[0]);
    ::close(pair[1]);
    return taken;
}

QStringList linesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestHostileEngine : public QObject
{
    Q_OBJECT

private slots:
    void receiveDropsNonsense_data();
    void receiveDropsNonsense();
    void reasonsAreTidied_data();
    void reasonsAreTidied();
    void windowOutlastsAHostileEngine();
};

void TestHostileEngine::receiveDropsNonsense_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("stamp");
    QTest::addColumn<bool>("kept");
    const int status = int(wire::Report::Kind::Status);
    const int ready = int(wire::Report::Kind::Ready);
    const qint64 now = wire::monotonicNow();
    QTest::newRow("sensible") << status << 5 * Second << 100 * Second << now << true;
    QTest::newRow("nothing known") << status << qint64(-1) << qint64(-1) << now << true;
    QTest::newRow("longest file") << status << Longest << Longest << now << true;
    QTest::newRow("position -2") << status << qint64(-2) << qint64(-1) << now << false;
    QTest::newRow("position lowest") << status << Tiny << qint64(-1) << now << false;
    QTest::newRow("position highest") << status << Huge << qint64(-1) << now << false;
    QTest::newRow("position past longest") << status << Longest + 1 << qint64(-1) << now << false;
    QTest::newRow("length -2") << status << qint64(0) << qint64(-2) << now << false;
    QTest::newRow("length lowest") << status << qint64(0) << Tiny << now << false;
    QTest::newRow("length highest") << status << qint64(0) << Huge << now << false;
    QTest::newRow("length past longest") << status << qint64(0) << Longest + 1 << now << false;
    QTest::newRow("stamp 50 s ago") << status << qint64(0) << qint64(-1) << now - 50 * Second << true;
    QTest::newRow("stamp 50 s ahead") << status << qint64(0) << qint64(-1) << now + 50 * Second << true;
    QTest::newRow("stamp 70 s ago") << status << qint64(0) << qint64(-1) << now - 70 * Second << false;
    QTest::newRow("stamp 70 s ahead") << status << qint64(0) << qint64(-1) << now + 70 * Second << false;
    QTest::newRow("stamp lowest") << status << qint64(0) << qint64(-1) << Tiny << false;
    QTest::newRow("stamp highest") << status << qint64(0) << qint64(-1) << Huge << false;
    QTest::newRow("stamp 0") << status << qint64(0) << qint64(-1) << qint64(0) << false;
    // Ready says nothing of a sound, and carries no stamp.
    QTest::newRow("ready unstamped") << ready << qint64(-1) << qint64(-1) << qint64(0) << true;
    QTest::newRow("ready, length lowest") << ready << qint64(-1) << Tiny << qint64(0) << false;
}

void TestHostileEngine::receiveDropsNonsense()
{
    QFETCH(int, kind);
    QFETCH(qint64, position);
    QFETCH(qint64, length);
    QFETCH(qint64, stamp);
    QFETCH(bool, kept);
    wire::Report sent;
    sent.kind = wire::Report::Kind(kind);
    sent.position = position;
    sent.length = length;
    sent.stamp = stamp;
    const std::optional<wire::Report> got = throughTheWire(sent);
    QCOMPARE(got.has_value(), kept);
    if (got)
        QCOMPARE(got->position, position);
}

void TestHostileEngine::reasonsAreTidied_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("The file is damaged.") << QByteArray("The file is damaged.");
    QTest::newRow("line breaks kept") << QByteArray("One.\nTwo.") << QByteArray("One.\nTwo.");
    QTest::newRow("controls dropped") << QByteArray("a\rb\x1b[2Jc\x7f\td\x01")
                                      << QByteArray("ab[2Jcd");
    QTest::newRow("long") << QByteArray(600, 'x') << QByteArray(500, 'x');
    // Never cut inside a character: "é" is two bytes, the second past the limit.
    QTest::newRow("cut before a character")
        << QByteArray(499, 'x') + QByteArray("\xc3\xa9") + QByteArray(50, 'x')
        << QByteArray(499, 'x');
}

void TestHostileEngine::reasonsAreTidied()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, shown);
    wire::Report failed;
    failed.kind = wire::Report::Kind::LoadFailed;
    failed.stamp = wire::monotonicNow();
    failed.text = sent.toStdString();
    const std::optional<wire::Report> got = throughTheWire(failed);
    QVERIFY(got);
    QCOMPARE(QByteArray::fromStdString(got->text), shown);
}

// The main window, with the desktop's controls on a bus of their own, plays a file in the
// stand-in: each of its processes floods the window with reports, half of them nonsense, and
// crashes somewhere new. Throughout, the event loop answers, the position and length make
// sense, the name is the window's own, and the desktop hears a few signals a second; after
// three takeovers in a minute the file is given up and no process takes over again.
void TestHostileEngine::windowOutlastsAHostileEngine()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("opens"));
    qputenv("ZEV_HOSTILE_LOG", QFile::encodeName(log));
    // A name only: the stand-in opens nothing.
    const QString song = dir.filePath(QStringLiteral("song.flac"));
    PrivateBus bus;
    QVERIFY(!bus.address.isEmpty());
    // The stand-in decodes; the player's own output plays what it sends.
    SoundServer server(dir.filePath(QStringLiteral("pulse")));
    QVERIFY(server.start());
    SoundServerAt serverAt(server.address().toUtf8());

    Form1 form([] {
        return std::make_unique<EngineClient>(
            EnginePrograms{HOSTILE_ENGINE_PATH, ZEV_ENGINE_DIR "/zevplayer-output"}, postToMainThread());
    });
    form.show();
    MprisService service(QDBusConnection::connectToBus(bus.address, QStringLiteral("player")), nullptr);
    QVERIFY(service.start());
    service.follow(&form);
    QDBusConnection listener = QDBusConnection::connectToBus(bus.address, QStringLiteral("listener"));
    SignalClock changes;
    SignalClock seeks;
    QVERIFY(listener.connect(QString(), QString::fromLatin1(MprisService::ObjectPath),
                             QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), &changes, SLOT(heard())));
    QVERIFY(listener.connect(QString(), QString::fromLatin1(MprisService::ObjectPath),
                             QString::fromLatin1(MprisService::PlayerInterface),
                             QStringLiteral("Seeked"), &seeks, SLOT(heard())));

    // What the window shows, looked at every 10 ms while the event loop runs.
    double latestLength = 0;
    QStringList absurd;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!form.hasEngine())
            return;
        const std::optional<double> length = form.length();
        const std::optional<double> position = form.position();
        if (length)
            latestLength = *length;
        if (length && (*length < 0 || *length > 1e6))
            absurd.append(QStringLiteral("length %1").arg(*length));
        if (position && (*position < 0 || *position > 1e6 || (length && *position > *length)))
            absurd.append(QStringLiteral("position %1 of %2").arg(*position).arg(length.value_or(-1)));
        if (!form.playingFile().isEmpty() && form.playingFile() != song)
            absurd.append(QStringLiteral("file %1").arg(form.playingFile()));
        const TrackTags tags = form.playingTags();
        const QString title = QString::fromStdString(tags.title);
        if (title.toUtf8().toStdString() != tags.title || title.size() > 512
            || std::any_of(title.cbegin(), title.cend(), [](QChar c) { return c.category() == QChar::Other_Control; })
            || tags.artists.size() > TrackTags::MostEntries || tags.trackNumber != 0)
            absurd.append(QStringLiteral("tags %1").arg(title.left(40)));
    });
    look.start(10);

    ModalCloser closer(300);
    StallWatch watch(20000, 10);
    chooseFile(form, song);
    form.Command2_Click();
    const auto takeovers = [&] { return linesOf(log).count(QStringLiteral("open 1")); };
    const bool givenUp = runUntil([&] {
        return form.hasEngine() && form.playback() == Form1::Playback::Stopped
               && QString::fromStdString(form.engine().LastError()).contains(QStringLiteral("cannot be played on"));
    }, 30000);
    const int takenOver = takeovers();
    const qint64 quietFrom = changes.clock.elapsed();
    runUntil([] { return false; }, 3000);
    look.stop();

    const int busiest = busiestSecond(changes.heardAtMs);
    const int busiestSeeks = busiestSecond(seeks.heardAtMs);
    qInfo("event loop held at most %lld ms by work, %lld ms less processor waits, %lld ms on "
          "the clock; PropertiesChanged: %lld, at most %d in a second; Seeked: %lld, at most %d "
          "in a second; %d takeovers",
          watch.longestBusyMs(), watch.longestGapMs(), watch.longestWallGapMs(),
          qlonglong(changes.heardAtMs.size()), busiest, qlonglong(seeks.heardAtMs.size()),
          busiestSeeks, takenOver);
    QVERIFY(givenUp);
    QVERIFY2(absurd.isEmpty(), qPrintable(absurd.mid(0, 5).join(QStringLiteral("; "))));
    QVERIFY(latestLength > 0);
    QCOMPARE(linesOf(log).size(), takenOver + 1);
    QCOMPARE(takenOver, 3);
    QCOMPARE(form.playback(), Form1::Playback::Stopped);
    QCOMPARE(form.playingFile(), song);
    // The window names the file by its name, whatever its tags say.
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEVPLAYER   :song.flac"));
    QVERIFY2(busiest <= 5, qPrintable(QString::number(busiest)));
    QVERIFY2(busiestSeeks <= 5, qPrintable(QString::number(busiestSeeks)));
    // What was held went out within a quarter second; then nothing more.
    QVERIFY(changes.heardAtMs.last() < quietFrom + 500);
    QVERIFY(seeks.heardAtMs.isEmpty() || seeks.heardAtMs.last() < quietFrom + 500);
    // The window's work never holds the loop up past 50 ms (twice that where the sanitizers
    // slow every call down). A busy machine may hold it up longer, now and then by 100 ms
    // without the scheduler showing it; nothing the window does may hold it near half a second.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 BusyBoundMs = 100;
#else
    constexpr qint64 BusyBoundMs = 50;
#endif
    QVERIFY2(watch.longestBusyMs() <= BusyBoundMs, qPrintable(QString::number(watch.longestBusyMs())));
    QVERIFY2(watch.longestGapMs() < 500, qPrintable(QString::number(watch.longestGapMs())));
}

QTEST_MAIN(TestHostileEngine)
#include "test_hostile_engine.moc"
