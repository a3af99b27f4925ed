// The engine in processes of its own, as the window uses it: real engine processes, real
// GStreamer, a real sound server and real FUSE storage. Whatever an engine process does (it
// crashes, is killed, hangs, or waits on storage or on the sound server), the caller gets an
// answer at once, and the file goes on or gets its verdict in time.

#include "engine/client/engine_client.h"
#include "engine/client/engine_loader.h"
#include "support/engine_helpers.h"
#include "support/fixtures.h"
#include "support/slow_storage.h"
#include "support/sink_recording.h"
#include "support/sound_server.h"
#include "support/stall_watch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

using Fixtures::Format;

namespace {

// The sanitized build starts a process, GStreamer and all, several times slower: a bound on how
// soon a new process takes over is twice as long there.
#if defined(__SANITIZE_ADDRESS__)
constexpr double StartSlowdown = 2.0;
#else
constexpr double StartSlowdown = 1.0;
#endif

std::unique_ptr<MediaEngine> processEngine()
{
    return std::make_unique<EngineClient>(enginePrograms(QStringLiteral(ZEV_ENGINE_DIR)), postToMainThread());
}

std::string bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// This test's engine processes.
QList<pid_t> children()
{
    QList<pid_t> pids;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray &pid : readAll(QStringLiteral("/proc/self/task/%1/children").arg(task)).split(' ')) {
            if (pid.toInt() > 0)
                pids.append(pid.toInt());
        }
    }
    return pids;
}

// The engine process that holds `path` open: the one playing it. 0 when none does.
pid_t playing(const QString &path)
{
    const std::filesystem::path wanted(bytes(path));
    for (pid_t pid : children()) {
        std::error_code error;
        for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(fd.path(), unreadable) == wanted)
                return pid;
        }
    }
    return 0;
}

// This test's spare decoder, which holds no file: 0 when none runs.
pid_t spareProcess(const QString &played)
{
    for (pid_t pid : children()) {
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.endsWith(QStringLiteral("/zevplayer-decoder")) && pid != playing(played))
            return pid;
    }
    return 0;
}

// This test's output process: 0 when none runs.
pid_t outputProcess()
{
    for (pid_t pid : children()) {
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (exe.endsWith(QStringLiteral("/zevplayer-output")))
            return pid;
    }
    return 0;
}

// What a process's descriptors lead to ("socket:[…]", "/dev/null", a file's name).
QStringList descriptors(pid_t pid)
{
    QStringList targets;
    std::error_code error;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        targets << QString::fromStdString(std::filesystem::read_symlink(fd.path(), unreadable).string());
    }
    return targets;
}

// The local sockets of a process whose other end lies outside it: what it may talk to. A pair
// with both ends inside (GStreamer wakes its own threads through one) reaches nobody.
QStringList socketsOut(pid_t pid)
{
    QSet<QString> own;
    for (const QString &target : descriptors(pid)) {
        if (target.startsWith(QStringLiteral("socket:[")))
            own.insert(target.mid(8).chopped(1));
    }
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-xan")});
    ss.waitForFinished();
    QStringList out;
    for (const QByteArray &line : ss.readAllStandardOutput().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).simplified().split(QLatin1Char(' '));
        // Netid State Recv-Q Send-Q Local Port Peer Port
        if (fields.size() >= 8 && own.contains(fields.at(5)) && !own.contains(fields.at(7)))
            out << fields.at(5);
    }
    return out;
}

// The controlling terminal of a process (its stat's seventh field), 0 for none.
int controllingTerminal(pid_t pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 4 ? fields.at(4).toInt() : -1;
}

// A process's state letter (R, S, T, Z...), or 0 once it is gone.
char processState(pid_t pid)
{
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : 0;
}

QByteArray statusLine(pid_t pid, const QByteArray &key)
{
    for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

// The mappings of a process through which code could be written and then run: writable and
// executable at once, or executable and shared, which a writable view of the same file would
// change (as ORC maps the code it generates).
QByteArrayList writableCode(pid_t pid)
{
    QByteArrayList found;
    for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/maps").arg(pid)).split('\n')) {
        const QByteArray perms = line.split(' ').value(1);
        if (perms.size() == 4 && perms.at(2) == 'x' && (perms.at(1) == 'w' || perms.at(3) == 's'))
            found << line;
    }
    return found;
}

// What `pactl list sink-inputs` says of the sound server's streams.
QByteArray soundServerStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished();
    return pactl.readAllStandardOutput();
}

// Every event the engine tells, in order.
struct EventLog
{
    explicit EventLog(MediaEngine &engine) : engine(engine)
    {
        id = engine.Observe([this](const EngineEvent &e) { kinds.push_back(e.kind); });
    }
    ~EventLog() { engine.Unobserve(id); }
    bool has(EngineEvent::Kind kind) const
    {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    }

    MediaEngine &engine;
    std::vector<EngineEvent::Kind> kinds;
    int id = 0;
};

} // namespace

class TestEngineProcesses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsThroughASealedDecoder();
    void endIsToldBeforeTheStop();
    void pauseAndPlayGoOnWhereTheyWere();
    void playsAgainFromItsEnd_data();
    void playsAgainFromItsEnd();
    void lostDecoderIsNotHeard_data();
    void lostDecoderIsNotHeard();
    void lostOutputComesBackWhereItWas();
    void lostTogetherIsOneReplacement_data();
    void lostTogetherIsOneReplacement();
    void hungSpareCostsNoFile();
    void lostTwiceAtOnePlaceGivesTheFileUp();
    void fileChangedOnDiskIsNotPlayedOn();
    void engineLostWhileLoadingFailsTheLoad();
    void stuckStorageCostsOnlyItsFile();
    void hungSoundServerStillGivesAVerdict();
    void soundServerComesBack();
    void soundServerGoneForGoodGivesTheFileUp();
    void tagsOfEveryFormat_data();
    void tagsOfEveryFormat();
    void hostileTagsComeOutClean();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SoundServer> m_server;
    std::unique_ptr<SoundServerAt> m_serverAt;
    QString m_song;
};

void TestEngineProcesses::initTestCase()
{
    m_server = std::make_unique<SoundServer>(m_dir.filePath(QStringLiteral("pulse")));
    QVERIFY(m_server->start());
    m_serverAt = std::make_unique<SoundServerAt>(m_server->address().toUtf8());
    m_song = Fixtures::tone({Format::Wav, 12.0});
    QVERIFY(!m_song.isEmpty());
}

// The file is decoded in a process of its own, sealed before it read the file, which holds
// no socket but its two channels, no terminal and no memory to write code into; the sound
// server hears the output process.
// The position keeps pace with the clock, and a seek is told once it took effect.
void TestEngineProcesses::playsThroughASealedDecoder()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    QCOMPARE(*engine->Duration(), 12.0);
    QVERIFY(engine->Play());
    // A fresh sound server may take a while to start the stream.
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 0.5; }, 5000));
    QElapsedTimer clock;
    clock.start();
    const double start = *engine->CurrentPosition();
    QTest::qWait(1500);
    const double advanced = *engine->CurrentPosition() - start;
    const double elapsed = clock.elapsed() / 1000.0;
    // The test's sound server counts in steps of 80 ms, at either end.
    QVERIFY2(std::abs(advanced - elapsed) < 0.2, qPrintable(QStringLiteral("%1 s in %2 s").arg(advanced).arg(elapsed)));

    // A seek is told once it took effect, where it landed.
    EventLog log(*engine);
    QVERIFY(engine->CurrentPosition(6));
    QVERIFY(QTest::qWaitFor([&] { return log.has(EngineEvent::Kind::Seeked); }, 2000));
    const double landed = *engine->CurrentPosition();
    QVERIFY2(landed >= 6.0 && landed < 6.2, QByteArray::number(landed));

    const pid_t decoder = playing(m_song);
    const pid_t output = outputProcess();
    QVERIFY(decoder > 0 && output > 0);
    for (const pid_t pid : {decoder, output}) {
        QCOMPARE(statusLine(pid, "NoNewPrivs"), QByteArray("1"));
        QCOMPARE(statusLine(pid, "Seccomp"), QByteArray("2"));
        QCOMPARE(controllingTerminal(pid), 0);
    }
    // Nor is there memory a hostile file could write code into and run, in the decoder or in
    // the spare that ran a pipeline before it sealed itself.
    QVERIFY(QTest::qWaitFor([&] { return spareProcess(m_song) > 0; }, 5000));
    for (const pid_t pid : {decoder, spareProcess(m_song), output}) {
        const QByteArrayList code = writableCode(pid);
        QVERIFY2(code.isEmpty(), (QByteArray::number(pid) + ": " + code.join('\n')).constData());
    }
    const QStringList held = descriptors(decoder);
    QCOMPARE(socketsOut(decoder).size(), 2);
    QVERIFY2(held.filter(QStringLiteral("/dev/pts")).isEmpty() && held.filter(QStringLiteral("/dev/tty")).isEmpty(),
             qPrintable(held.join(QLatin1Char(' '))));
    // The sound server hears it from the output process alone.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    QVERIFY(pactl.waitForFinished());
    const QByteArray streams = pactl.readAllStandardOutput();
    QVERIFY(streams.contains(QStringLiteral("application.process.id = \"%1\"").arg(output).toUtf8()));
    QVERIFY(!streams.contains(QStringLiteral("application.process.id = \"%1\"").arg(decoder).toUtf8()));
}

// Paused and played again, the sound and the position go on from where they stood.
void TestEngineProcesses::pauseAndPlayGoOnWhereTheyWere()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 0.5; }, 5000));
    for (int round = 0; round < 5; ++round) {
        QTest::qWait(300);
        QVERIFY(engine->Pause());
        const double paused = *engine->CurrentPosition();
        QTest::qWait(200);
        QVERIFY(engine->Play());
        for (int look = 0; look < 10; ++look) {
            QTest::qWait(30);
            const double now = *engine->CurrentPosition();
            QVERIFY2(now >= paused - 0.05 && now < paused + 0.5,
                     qPrintable(QStringLiteral("paused at %1 s, then at %2 s").arg(paused).arg(now)));
        }
    }
}

void TestEngineProcesses::playsAgainFromItsEnd_data()
{
    QTest::addColumn<int>("waitMs");
    QTest::newRow("1 s at the end") << 1000;
    QTest::newRow("2.5 s at the end") << 2500;
    QTest::newRow("6 s at the end") << 6000;
}

// A file that sat at its end for a while plays again from its start as it did the first time:
// the sound heard at once and to its end, the position shown keeping pace with it.
void TestEngineProcesses::playsAgainFromItsEnd()
{
    QFETCH(int, waitMs);
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(Fixtures::tone({Format::Wav, 3.0}))));
    EventLog log(*engine);
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return log.has(EngineEvent::Kind::Ended); }, 8000));
    QTest::qWait(waitMs);
    SinkRecording recording(m_dir.filePath(QStringLiteral("again.raw")));
    QTest::qWait(300);
    QVERIFY(engine->CurrentPosition(0));
    QCOMPARE(engine->State(), PlaybackState::Playing);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 2.0; }, 4000));
    const double shown = *engine->CurrentPosition();
    const double elapsed = clock.elapsed() / 1000.0;
    QVERIFY2(std::abs(shown - elapsed) < 0.4, qPrintable(QStringLiteral("%1 s shown after %2 s").arg(shown).arg(elapsed)));
    QVERIFY(QTest::qWaitFor([&] { return engine->State() == PlaybackState::Stopped; }, 4000));
    QTest::qWait(300);
    const QByteArray samples = recording.stop();
    const double heard = SinkRecording::soundSeconds(samples);
    qInfo("after %d ms at the end: %.2f s heard, %.2f s shown after %.2f s", waitMs, heard, shown, elapsed);
    QVERIFY2(std::abs(heard - 3.0) < 0.15, QByteArray::number(heard));
    QVERIFY2(SinkRecording::longestGapMs(samples) < 20, QByteArray::number(SinkRecording::longestGapMs(samples)));
}

// A file that plays to its end: the end is told, then the stop it leaves, in that order, even
// where a status of the engine shows the end before the end's own news.
void TestEngineProcesses::endIsToldBeforeTheStop()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(Fixtures::tone({Format::Wav, 1.0}))));
    EventLog log(*engine);
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return log.has(EngineEvent::Kind::Ended); }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return engine->State() == PlaybackState::Stopped; }, 1000));
    using Kind = EngineEvent::Kind;
    QVERIFY(log.kinds == std::vector<Kind>({Kind::StateChanged, Kind::Ended, Kind::StateChanged}));
}

void TestEngineProcesses::lostDecoderIsNotHeard_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<double>("longestGapMs");
    QTest::newRow("crashed") << int(SIGSEGV) << 20.0;
    QTest::newRow("killed") << int(SIGKILL) << 20.0;
    QTest::newRow("stopped") << int(SIGSTOP) << 2000.0;
}

// The decoder of the file playing is lost: another takes over from the first frame the output
// did not get, before the sound the output holds runs out. The sound goes on as it was: no
// gap in what the sound server played, the position never steps back or jumps ahead.
void TestEngineProcesses::lostDecoderIsNotHeard()
{
    QFETCH(int, signal);
    QFETCH(double, longestGapMs);
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    EventLog log(*engine);
    SinkRecording recording(m_dir.filePath(QStringLiteral("lost.raw")));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 2.0; }, 5000));
    const pid_t lost = playing(m_song);
    QVERIFY(lost > 0);
    const auto resume = qScopeGuard([lost] { ::kill(lost, SIGCONT); });
    ::kill(lost, signal);

    QElapsedTimer clock;
    clock.start();
    double last = *engine->CurrentPosition();
    double lastAt = 0;
    pid_t next = 0;
    // Until the new decoder is in and the sound went 4 s on.
    while ((next == 0 || next == lost || last < 7.0) && clock.elapsed() < 9000) {
        QTest::qWait(50);
        next = playing(m_song);
        const double now = *engine->CurrentPosition();
        const double at = clock.elapsed() / 1000.0;
        // A report may correct the position carried on the clock by a few ms.
        QVERIFY2(now >= last - 0.02 && now - last < at - lastAt + 0.3,
                 qPrintable(QStringLiteral("%1 s, then %2 s %3 s later").arg(last).arg(now).arg(at - lastAt)));
        last = now;
        lastAt = at;
    }
    QVERIFY(next > 0 && next != lost);
    QVERIFY2(last >= 7.0, QByteArray::number(last));
    const double gap = SinkRecording::longestGapMs(recording.stop());
    qInfo("longest gap %.1f ms; a new decoder in, the sound at %.2f s after %lld ms", gap, last, clock.elapsed());
    QVERIFY2(gap <= longestGapMs, QByteArray::number(gap));
    QCOMPARE(engine->State(), PlaybackState::Playing);
    QVERIFY(!log.has(EngineEvent::Kind::LoadFailed) && !log.has(EngineEvent::Kind::Ended));
    // A stopped process is not left behind.
    QVERIFY(QTest::qWaitFor([&] { const char s = processState(lost); return s == 0 || s == 'Z'; }, 2000));
}

// The output process is lost: a new one plays the file on from where it was heard, within
// 2 s.
void TestEngineProcesses::lostOutputComesBackWhereItWas()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    SinkRecording recording(m_dir.filePath(QStringLiteral("output.raw")));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 2.0; }, 5000));
    const pid_t lost = outputProcess();
    QVERIFY(lost > 0);
    const double where = *engine->CurrentPosition();
    ::kill(lost, SIGKILL);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return outputProcess() > 0 && outputProcess() != lost; }, 2000));
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > where + 1.0; }, 4000));
    const double gap = SinkRecording::longestGapMs(recording.stop());
    qInfo("lost at %.2f s, longest gap %.1f ms", where, gap);
    QVERIFY2(gap <= 2000 * StartSlowdown, QByteArray::number(gap));
    QCOMPARE(engine->State(), PlaybackState::Playing);
}

void TestEngineProcesses::lostTogetherIsOneReplacement_data()
{
    QTest::addColumn<QString>("lost");
    QTest::newRow("decoder and spare") << QStringLiteral("decoder spare");
    QTest::newRow("spare and output") << QStringLiteral("spare output");
    QTest::newRow("all three") << QStringLiteral("decoder spare output");
}

// Several engine processes lost at once, as a crash of the session's processes takes them: one
// replacement from fresh processes, and the file plays on.
void TestEngineProcesses::lostTogetherIsOneReplacement()
{
    QFETCH(QString, lost);
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    EventLog log(*engine);
    QVERIFY(engine->Play());
    // The spare starts once the sound is heard moving.
    QVERIFY(QTest::qWaitFor([&] { return spareProcess(m_song) > 0 && engine->CurrentPosition().value_or(0) > 1.0; }, 8000));
    QList<pid_t> pids;
    if (lost.contains(QStringLiteral("decoder")))
        pids << playing(m_song);
    if (lost.contains(QStringLiteral("spare")))
        pids << spareProcess(m_song);
    if (lost.contains(QStringLiteral("output")))
        pids << outputProcess();
    QVERIFY(!pids.contains(0));
    const double where = *engine->CurrentPosition();
    for (const pid_t pid : pids)
        ::kill(pid, SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > where + 2.0; }, 6000));
    QCOMPARE(engine->State(), PlaybackState::Playing);
    QVERIFY(playing(m_song) > 0 && !pids.contains(playing(m_song)));
    QVERIFY(!log.has(EngineEvent::Kind::LoadFailed) && !log.has(EngineEvent::Kind::Ended));
}

// A spare that hangs is found out when it is handed a file: a fresh process loads it, in about
// the time a healthy spare takes plus a start.
void TestEngineProcesses::hungSpareCostsNoFile()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return spareProcess(m_song) > 0; }, 8000));
    // Long since started, as a spare is by the time the user chooses the next file.
    QTest::qWait(1000);
    const pid_t spare = spareProcess(m_song);
    ::kill(spare, SIGSTOP);
    const auto resume = qScopeGuard([spare] { ::kill(spare, SIGCONT); });
    const QString next = Fixtures::tone({Format::Wav, 4.0, 440.0});
    QElapsedTimer clock;
    clock.start();
    std::string reason;
    QVERIFY2(awaitVerdict(*engine, engine->Open(bytes(next)), &reason, 5000), reason.c_str());
    qInfo("verdict in %lld ms", clock.elapsed());
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(QString::fromStdString(engine->CurrentFile()), next);
}

// Lost twice at one place (here paused), the file is given up as after an error: the play
// command says why.
void TestEngineProcesses::lostTwiceAtOnePlaceGivesTheFileUp()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    EventLog log(*engine);
    QVERIFY(engine->CurrentPosition(3));
    QVERIFY(QTest::qWaitFor([&] { return playing(m_song) > 0; }, 2000));
    const pid_t first = playing(m_song);
    ::kill(first, SIGKILL);
    pid_t second = 0;
    // Paused, no spare waits: the takeover starts a process of its own.
    QVERIFY(QTest::qWaitFor([&] {
        second = playing(m_song);
        return second > 0 && second != first;
    }, int(5000 * StartSlowdown)));
    QCOMPARE(engine->State(), PlaybackState::Paused);
    QCOMPARE(*engine->CurrentPosition(), 3.0);
    ::kill(second, SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return !engine->Play(); }, 5000));
    QCOMPARE(engine->State(), PlaybackState::Stopped);
    QVERIFY(!engine->LastError().empty());
    // The window hears of the give-up, to say why.
    QVERIFY(QTest::qWaitFor([&] { return log.has(EngineEvent::Kind::GaveUp); }, 1000));
    qInfo("%s", engine->LastError().c_str());
}

// A file replaced on disk since it was checked is not what the new process plays.
void TestEngineProcesses::fileChangedOnDiskIsNotPlayedOn()
{
    const QString song = m_dir.filePath(QStringLiteral("song.wav"));
    QVERIFY(QFile::copy(m_song, song));
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(song)));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 1.0; }, 5000));
    const pid_t lost = playing(song);
    QVERIFY(lost > 0);
    const QString other = Fixtures::tone({Format::Wav, 12.0, 440.0});
    QVERIFY(QFile::copy(other, song + QStringLiteral(".new")));
    QVERIFY(::rename(bytes(song + QStringLiteral(".new")).c_str(), bytes(song).c_str()) == 0);
    ::kill(lost, SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return engine->State() == PlaybackState::Stopped; }, 5000));
    QVERIFY(!engine->Play());
    QVERIFY2(QString::fromStdString(engine->LastError()).contains(QStringLiteral("changed")), engine->LastError().c_str());
}

// The process loading a file dies: the load fails with a reason, long before the give-up, and
// the file playing plays on.
void TestEngineProcesses::engineLostWhileLoadingFailsTheLoad()
{
    SlowStorage storage;
    const QString slow = storage.add(QStringLiteral("slow-song.wav"), readAll(m_song));
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    QVERIFY(engine->Play());
    const std::uint64_t ticket = engine->Open(bytes(slow));
    pid_t loading = 0;
    QVERIFY(QTest::qWaitFor([&] { return (loading = playing(slow)) > 0; }, 2000));
    ::kill(loading, SIGSEGV);
    QElapsedTimer clock;
    clock.start();
    std::string reason;
    QVERIFY(!awaitVerdict(*engine, ticket, &reason, 9000));
    qInfo("failed %lld ms after the crash: %s", clock.elapsed(), reason.c_str());
    QVERIFY(!reason.empty());
    QCOMPARE(engine->State(), PlaybackState::Playing);
    QCOMPARE(QString::fromStdString(engine->CurrentFile()), m_song);
}

// The storage of the file playing stops answering and a seek goes into it: a local file
// chosen then gets its verdict in time and is heard, and the caller never waits.
void TestEngineProcesses::stuckStorageCostsOnlyItsFile()
{
    SlowStorage storage;
    const QString stalling = storage.add(QStringLiteral("stall-song.wav"), readAll(m_song));
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(stalling)));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 1.0; }, 5000));
    StallWatch watch;
    storage.stall();
    EventLog log(*engine);
    QVERIFY(engine->CurrentPosition(9));
    QTest::qWait(500);
    // The seek cannot take effect: the desktop is not told it did.
    QVERIFY(!log.has(EngineEvent::Kind::Seeked));

    const QString local = Fixtures::tone({Format::Wav, 4.0, 440.0});
    QElapsedTimer clock;
    clock.start();
    std::string reason;
    QVERIFY2(awaitVerdict(*engine, engine->Open(bytes(local)), &reason, 11000), reason.c_str());
    qInfo("verdict in %lld ms", clock.elapsed());
    QVERIFY(engine->Play());
    // The sound server may take a while to start the stream again after the flush.
    clock.restart();
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 0.5; }, 5000));
    qInfo("heard 0.5 s after %lld ms", clock.elapsed());
    QVERIFY(playing(local) > 0);
    QVERIFY2(watch.longestGapMs() < 100, watch.summary());
}

// The sound server stops answering while a file plays; a pause, then another file: the
// verdict comes within the give-up, and the caller never waits.
void TestEngineProcesses::hungSoundServerStillGivesAVerdict()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 1.0; }, 5000));
    StallWatch watch;
    const qint64 server = m_server->pid();
    ::kill(pid_t(server), SIGSTOP);
    const auto resume = qScopeGuard([server] { ::kill(pid_t(server), SIGCONT); });
    QVERIFY(engine->Pause());
    QElapsedTimer clock;
    clock.start();
    const std::uint64_t ticket = engine->Open(bytes(Fixtures::tone({Format::Wav, 4.0, 440.0})));
    bool answered = false;
    const int id = engine->Observe([&](const EngineEvent &e) {
        answered = answered || (e.ticket == ticket && (e.kind == EngineEvent::Kind::Loaded || e.kind == EngineEvent::Kind::LoadFailed));
    });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 11000));
    engine->Unobserve(id);
    qInfo("verdict in %lld ms: %s", clock.elapsed(), engine->LastError().c_str());

    // A player started while the server hangs never has an output to play to: its file is
    // refused with the reason, and the server's late answer brings back nothing of it.
    auto late = processEngine();
    EventLog lateLog(*late);
    late->Open(bytes(m_song));
    QVERIFY(QTest::qWaitFor([&] { return lateLog.has(EngineEvent::Kind::LoadFailed); }, 12000));
    QCOMPARE(late->LastError(), std::string("The sound server does not answer."));
    ::kill(pid_t(server), SIGCONT);
    QTest::qWait(1000);
    QVERIFY(!lateLog.has(EngineEvent::Kind::Loaded));
    QCOMPARE(late->State(), PlaybackState::Stopped);
    QVERIFY2(watch.longestGapMs() < 100, watch.summary());
}

// The sound server restarted three times and stopped for 5 s twice while a file plays: each
// time the sound comes back where it was heard, the file plays to its end, each part of it
// heard once, and the position read near the end is what is heard.
void TestEngineProcesses::soundServerComesBack()
{
    constexpr double Length = 16.0;
    constexpr int StopMs = 5000;
    const QString song = Fixtures::counting(Length);
    QTemporaryDir dir;
    int parts = 0;
    auto recording = std::make_unique<SinkRecording>(dir.filePath(QString::number(parts++)));
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(song)));
    // A recorder just started receives what the sink plays late at first, and what it has not
    // received yet is lost with a server that goes: it settles before the sound starts.
    QTest::qWait(2500);
    EventLog log(*engine);
    double longestGap = 0;
    std::vector<qint64> places;
    // A recording lasts as long as its sound server; one after a restart starts with the
    // silence until the sound came back. A server stopped renders the time it stood as
    // silence once it runs again: that much of the longest silence is the stop's own.
    const auto takeRecording = [&](bool afterRestart, int stoppedMs) {
        const QByteArray samples = recording->stop();
        const std::vector<qint64> heard = SinkRecording::places(samples);
        places.insert(places.end(), heard.begin(), heard.end());
        longestGap = std::max(longestGap, SinkRecording::longestGapMs(samples) - stoppedMs);
        if (afterRestart)
            longestGap = std::max(longestGap, SinkRecording::silenceBeforeMs(samples));
    };
    // How far the position read runs ahead of what is heard, which the recording names frame
    // by frame; the recorder is a few milliseconds behind.
    const auto positionApartMs = [&] {
        return engine->CurrentPosition().value_or(0) * 1000
               - double(recording->lastPlace().value_or(-1)) * 1000 / 44100;
    };
    const auto playsOn = [&] {
        const double from = engine->CurrentPosition().value_or(0);
        return QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > from + 1.0; }, 6000);
    };
    StallWatch watch;
    QVERIFY(engine->Play());
    QVERIFY(playsOn());
    bool restarted = false;
    int stoppedMs = 0;
    for (const QString fault : {"restarted", "stopped", "restarted", "stopped", "restarted"}) {
        qInfo("%s at %.2f s, the position %+.0f ms from the sound", qPrintable(fault),
              engine->CurrentPosition().value_or(0), positionApartMs());
        if (fault == QStringLiteral("restarted")) {
            // The test waits for the sound server and the recorder here, holding the loop.
            watch.setPaused(true);
            m_server->stop();
            takeRecording(restarted, stoppedMs);
            restarted = true;
            stoppedMs = 0;
            QVERIFY(m_server->start());
            recording = std::make_unique<SinkRecording>(dir.filePath(QString::number(parts++)));
            watch.setPaused(false);
        } else {
            ::kill(pid_t(m_server->pid()), SIGSTOP);
            QTest::qWait(StopMs / 2);
            // The desktop is told the sound stands, not that it plays.
            QCOMPARE(engine->State(), PlaybackState::Paused);
            QTest::qWait(StopMs / 2);
            ::kill(pid_t(m_server->pid()), SIGCONT);
            stoppedMs = StopMs;
        }
        QVERIFY2(playsOn(), qPrintable(fault));
        QVERIFY(!log.has(EngineEvent::Kind::GaveUp));
    }
    // Near the end, the position read matches what is heard.
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > Length - 2.5; }, 20000));
    double apartMs = 0;
    for (int i = 0; i < 10; ++i) {
        const double apart = positionApartMs();
        if (std::abs(apart) > std::abs(apartMs))
            apartMs = apart;
        QTest::qWait(100);
    }
    QVERIFY(QTest::qWaitFor([&] { return log.has(EngineEvent::Kind::Ended); }, 20000));
    watch.setPaused(true);
    takeRecording(true, stoppedMs);
    // Where the sound skipped or went back, fault by fault.
    QStringList jumps;
    for (std::size_t i = 1; i < places.size(); ++i) {
        if (places[i] != places[i - 1] + 1)
            jumps << QString::number((places[i] - places[i - 1] - 1) * 1000.0 / 44100, 'f', 0);
    }
    qInfo("skips (ms, a negative one heard twice): %s", qPrintable(jumps.join(' ')));
    // Each frame of the file heard once: none lost, none twice.
    const qint64 recorded = qint64(places.size());
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    const double twiceMs = (recorded - qint64(places.size())) * 1000.0 / 44100;
    const double lostMs = (Length * 44100 - double(places.size())) * 1000.0 / 44100;
    qInfo("%.0f ms of the file lost, %.0f ms heard twice, longest gap %.0f ms, position %+.0f "
          "ms from the sound near the end, window held %lld ms", lostMs, twiceMs, longestGap,
          apartMs, watch.longestGapMs());
    QVERIFY(!log.has(EngineEvent::Kind::GaveUp));
    QVERIFY2(longestGap <= 2500 * StartSlowdown, QByteArray::number(longestGap));
    QVERIFY2(std::abs(apartMs) <= 100, QByteArray::number(apartMs));
    // What a sink counts as heard may run ahead of the sound by what its server held when it
    // stood or went: up to a quarter second may be lost at each fault.
    QVERIFY2(lostMs + twiceMs <= 250 * 5, QByteArray::number(lostMs + twiceMs));
    QVERIFY2(watch.longestGapMs() <= 250, watch.summary());
}

// A sound server that stays away: the file waits, standing, then is given up with the reason.
void TestEngineProcesses::soundServerGoneForGoodGivesTheFileUp()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 1.0; }, 5000));
    EventLog log(*engine);
    const auto restart = qScopeGuard([this] { QVERIFY(m_server->start()); });
    QElapsedTimer clock;
    clock.start();
    m_server->stop();
    QVERIFY(QTest::qWaitFor([&] { return engine->State() == PlaybackState::Paused; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return log.has(EngineEvent::Kind::GaveUp); }, 40000));
    qInfo("given up after %lld ms: %s", clock.elapsed(), engine->LastError().c_str());
    QVERIFY(clock.elapsed() >= 25000);
    QCOMPARE(engine->State(), PlaybackState::Stopped);
    QCOMPARE(engine->LastError(), std::string("The sound server does not answer."));
}

void TestEngineProcesses::tagsOfEveryFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("MP3, ID3v2") << int(Format::Mp3);
    QTest::newRow("FLAC") << int(Format::Flac);
    QTest::newRow("Ogg Vorbis") << int(Format::Ogg);
    QTest::newRow("M4A") << int(Format::Mp4Aac);
}

// A file's own tags, as its format keeps them, reach the window's side exactly; a file with
// none has none.
void TestEngineProcesses::tagsOfEveryFormat()
{
    QFETCH(int, format);
    const QString file = Fixtures::tagged(
        Format(format), {{"title", "Tagged Title"}, {"artist", "Some Artist"}, {"album", "An Album"},
                 {"album-artist", "Album Artist"}, {"track-number", "3"},
                 {"album-disc-number", "2"}, {"genre", "Test Genre"}, {"datetime", "2019-05-04"}});
    QVERIFY(!file.isEmpty());
    auto engine = processEngine();
    EventLog log(*engine);
    QVERIFY(openAndWait(*engine, bytes(file)));
    TrackTags expected;
    expected.title = "Tagged Title";
    expected.artists = {"Some Artist"};
    expected.album = "An Album";
    expected.albumArtists = {"Album Artist"};
    expected.trackNumber = 3;
    expected.discNumber = 2;
    expected.genres = {"Test Genre"};
    // The ID3v2 tag, as GStreamer writes it, holds only the year.
    expected.date = Format(format) == Format::Mp3 ? "2019" : "2019-05-04";
    const TrackTags tags = engine->Tags();
    QCOMPARE(QByteArray::fromStdString(encodeTags(tags)), QByteArray::fromStdString(encodeTags(expected)));
    QVERIFY(log.has(EngineEvent::Kind::TagsChanged));
    // The sound server's stream goes by the same names.
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([] { return soundServerStreams().contains("media.title = \"Tagged Title\""); }, 5000));
    QVERIFY(soundServerStreams().contains("media.artist = \"Some Artist\""));

    const QString plain = Fixtures::tone({Format::Wav, 1.0});
    QVERIFY(openAndWait(*engine, bytes(plain)));
    QCOMPARE(engine->Tags(), TrackTags());
    QVERIFY(engine->Play());
    const QByteArray named = "media.name = \"" + QFileInfo(plain).fileName().toUtf8() + '"';
    QVERIFY(QTest::qWaitFor([&] { return soundServerStreams().contains(named); }, 5000));
}

// Tags a file may carry to hurt its reader: a title of a megabyte with control characters and
// markup, ten thousand artists. What reaches the window's side is small and clean.
void TestEngineProcesses::hostileTagsComeOutClean()
{
    QList<QPair<QString, QString>> given{
        {"title", QStringLiteral("<b>Bold</b>\n\x1b[2J") + QString(1 << 20, QLatin1Char('x'))}};
    for (int i = 0; i < 10000; ++i)
        given.append({"artist", QStringLiteral("Artist %1").arg(i)});
    const QString file = Fixtures::tagged(Format::Flac, given);
    QVERIFY(!file.isEmpty());
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(file)));
    const TrackTags tags = engine->Tags();
    QCOMPARE(tags.title.substr(0, 15), std::string("<b>Bold</b> [2J"));
    QCOMPARE(QString::fromStdString(tags.title).size(), qsizetype(TrackTags::LongestTag));
    QVERIFY(tags.artists.size() <= TrackTags::MostEntries);
    QVERIFY(!tags.artists.empty());
    QCOMPARE(tags.artists.front(), std::string("Artist 0"));
}

QTEST_MAIN(TestEngineProcesses)
#include "test_engine_processes.moc"
