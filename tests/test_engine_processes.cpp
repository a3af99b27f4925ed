// The engine in processes of its own, as the window uses it: real engine processes, real
// GStreamer, a real sound server and real FUSE storage. Whatever an engine process does (it
// crashes, is killed, hangs, or waits on storage or on the sound server), the caller gets an
// answer at once, and the file goes on or gets its verdict in time.

#include "engine/client/engine_client.h"
#include "engine/client/engine_loader.h"
#include "support/engine_helpers.h"
#include "support/fixtures.h"
#include "support/slow_storage.h"
#include "support/sound_server.h"
#include "support/stall_watch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

using Fixtures::Format;

namespace {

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
    void playsInALockedDownProcess();
    void endIsToldBeforeTheStop();
    void lostEngineComesBackWhereItWas_data();
    void lostEngineComesBackWhereItWas();
    void lostTwiceAtOnePlaceGivesTheFileUp();
    void fileChangedOnDiskIsNotPlayedOn();
    void engineLostWhileLoadingFailsTheLoad();
    void stuckStorageCostsOnlyItsFile();
    void hungSoundServerStillGivesAVerdict();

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

// The file plays in an engine process of its own, locked down before it read the file; its
// position keeps pace with the clock, and a seek is told once it took effect.
void TestEngineProcesses::playsInALockedDownProcess()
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

    const pid_t pid = playing(m_song);
    QVERIFY(pid > 0);
    QCOMPARE(statusLine(pid, "NoNewPrivs"), QByteArray("1"));
    QCOMPARE(statusLine(pid, "Seccomp"), QByteArray("2"));
    // The sound server hears it from that process.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    QVERIFY(pactl.waitForFinished());
    QVERIFY(pactl.readAllStandardOutput().contains(QStringLiteral("application.process.id = \"%1\"").arg(pid).toUtf8()));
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

void TestEngineProcesses::lostEngineComesBackWhereItWas_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("withinMs");
    QTest::newRow("crashed") << int(SIGSEGV) << 5000;
    QTest::newRow("killed") << int(SIGKILL) << 5000;
    QTest::newRow("stopped") << int(SIGSTOP) << 8000;
}

// The engine process playing is lost: another takes over and the sound goes on from where it
// was, while the caller hears of nothing.
void TestEngineProcesses::lostEngineComesBackWhereItWas()
{
    QFETCH(int, signal);
    QFETCH(int, withinMs);
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    EventLog log(*engine);
    QVERIFY(engine->Play());
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 2.0; }, 5000));
    const pid_t lost = playing(m_song);
    QVERIFY(lost > 0);
    const auto resume = qScopeGuard([lost] { ::kill(lost, SIGCONT); });
    const double where = *engine->CurrentPosition();
    ::kill(lost, signal);

    QElapsedTimer clock;
    clock.start();
    pid_t next = 0;
    QVERIFY(QTest::qWaitFor([&] {
        next = playing(m_song);
        return next > 0 && next != lost;
    }, withinMs));
    // Where the new process starts: within a report's beat of where the sound was lost.
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 0; }, 1000));
    const double from = *engine->CurrentPosition();
    QVERIFY2(from > where - 0.1 && from < where + 0.7, qPrintable(QStringLiteral("lost at %1 s, on from %2 s").arg(where).arg(from)));
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > from + 0.5; }, withinMs - clock.elapsed()));
    qInfo("lost at %.2f s, back at %.2f s after %lld ms", where, from, clock.elapsed());
    QCOMPARE(engine->State(), PlaybackState::Playing);
    QVERIFY(!log.has(EngineEvent::Kind::LoadFailed) && !log.has(EngineEvent::Kind::Ended));
    // A stopped process is not left behind.
    QVERIFY(QTest::qWaitFor([&] { const char s = processState(lost); return s == 0 || s == 'Z'; }, 2000));
}

// Lost twice at one place (here paused), the file is given up as after an error: the play
// command says why.
void TestEngineProcesses::lostTwiceAtOnePlaceGivesTheFileUp()
{
    auto engine = processEngine();
    QVERIFY(openAndWait(*engine, bytes(m_song)));
    QVERIFY(engine->CurrentPosition(3));
    QVERIFY(QTest::qWaitFor([&] { return playing(m_song) > 0; }, 2000));
    const pid_t first = playing(m_song);
    ::kill(first, SIGKILL);
    pid_t second = 0;
    QVERIFY(QTest::qWaitFor([&] {
        second = playing(m_song);
        return second > 0 && second != first;
    }, 5000));
    QCOMPARE(engine->State(), PlaybackState::Paused);
    QCOMPARE(*engine->CurrentPosition(), 3.0);
    ::kill(second, SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return !engine->Play(); }, 5000));
    QCOMPARE(engine->State(), PlaybackState::Stopped);
    QVERIFY(!engine->LastError().empty());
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
    QVERIFY(QTest::qWaitFor([&] { return engine->CurrentPosition().value_or(0) > 0.5; }, 3000));
    QVERIFY(playing(local) > 0);
    QVERIFY2(watch.longestGapMs() < 100, QByteArray::number(watch.longestGapMs()));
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
    QVERIFY2(watch.longestGapMs() < 100, QByteArray::number(watch.longestGapMs()));
}

QTEST_MAIN(TestEngineProcesses)
#include "test_engine_processes.moc"
