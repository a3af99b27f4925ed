// Every file of a folder through the engine processes as the window uses them: Open, the
// verdict, a second of play, Stop; against a sound server of its own. One line a file, then
// the totals. A file given no verdict, a crashed or hung engine process whose file was left
// anything but refused or stopped, an event loop held up, or an engine process still running
// once the engine is gone is a fault: the program then ends with status 1.
//
//   fuzz_engine FOLDER

#include "engine/client/engine_client.h"
#include "engine/client/engine_loader.h"
#include "support/sound_server.h"
#include "support/stall_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int VerdictWithinMs = 12000;
constexpr int PlayForMs = 1000;
constexpr int EndToldWithinMs = 1000;
// The window would look frozen past this.
constexpr qint64 StallMs = 1000;

// The program's error output passes through here on its way out, so that the lines the
// engine client writes about its processes (one that crashed, one killed as hung) are counted
// as the user would see them. The engine processes write to the same output.
class ErrorOutput
{
public:
    ErrorOutput()
    {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            qFatal("no pipe for the error output");
        m_out = fcntl(2, F_DUPFD_CLOEXEC, 3);
        m_in = pipeEnds[0];
        fcntl(m_in, F_SETFL, O_NONBLOCK);
        dup2(pipeEnds[1], 2);
        ::close(pipeEnds[1]);
        m_reader = std::thread([this] {
            while (!m_done) {
                pollfd fd{m_in, POLLIN, 0};
                poll(&fd, 1, 100);
                drain();
            }
        });
    }

    ~ErrorOutput()
    {
        dup2(m_out, 2);
        m_done = true;
        m_reader.join();
        drain();
    }

    // The client's lines about its engine processes since the last call. Whatever the calling
    // thread wrote before is in.
    std::vector<std::string> take()
    {
        drain();
        std::lock_guard lock(m_mutex);
        return std::exchange(m_noted, {});
    }

private:
    void drain()
    {
        std::lock_guard lock(m_mutex);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_in, buffer, sizeof buffer)) > 0) {
            [[maybe_unused]] const ssize_t written = ::write(m_out, buffer, size_t(got));
            m_partial.append(buffer, size_t(got));
        }
        std::size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            const std::string line = m_partial.substr(0, end);
            m_partial.erase(0, end + 1);
            if (line.starts_with("zevplayer: engine process "))
                m_noted.push_back(line);
        }
    }

    int m_in = -1;
    int m_out = -1;
    std::mutex m_mutex;
    std::string m_partial;
    std::vector<std::string> m_noted;
    std::atomic<bool> m_done{false};
    std::thread m_reader;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Engine processes of this program still running (not ended and waiting to be collected);
// the sound server and its listener are children too.
int runningEngines()
{
    const QByteArray engine = "(" + QByteArray("zevplayer-decoder").left(15) + ") ";
    int running = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray &pid : readAll(QStringLiteral("/proc/self/task/%1/children").arg(task)).split(' ')) {
            if (pid.toInt() <= 0)
                continue;
            const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid.toInt()));
            const int state = stat.indexOf(engine) + engine.size();
            if (state >= engine.size() && state < stat.size() && stat.at(state) != 'Z')
                ++running;
        }
    }
    return running;
}

struct Totals
{
    int files = 0;
    int played = 0;
    int ended = 0;
    int refused = 0;
    int givenUp = 0;
    int noVerdict = 0;
    int crashed = 0;
    int hung = 0;
    int faults = 0;
    qint64 longestGapMs = 0;
    QString longestGapFile;
    qint64 longestVerdictMs = 0;
    QString longestVerdictFile;
};

class Driver
{
public:
    Driver(ErrorOutput &errors, MediaEngine &engine) : m_errors(errors), m_engine(engine)
    {
        m_engine.Observe([this](const EngineEvent &event) { m_events.push_back(event); });
    }

    void run(const QString &path);
    Totals totals;

private:
    bool seen(EngineEvent::Kind kind, std::uint64_t ticket = 0) const;
    const EngineEvent *verdict(std::uint64_t ticket) const;
    QString play();
    void fault(const QString &name, const QString &what);

    ErrorOutput &m_errors;
    MediaEngine &m_engine;
    std::vector<EngineEvent> m_events;
    StallWatch m_watch;
};

bool Driver::seen(EngineEvent::Kind kind, std::uint64_t ticket) const
{
    for (const EngineEvent &event : m_events) {
        if (event.kind == kind && (ticket == 0 || event.ticket == ticket))
            return true;
    }
    return false;
}

const EngineEvent *Driver::verdict(std::uint64_t ticket) const
{
    for (const EngineEvent &event : m_events) {
        if (event.ticket == ticket
            && (event.kind == EngineEvent::Kind::Loaded || event.kind == EngineEvent::Kind::LoadFailed))
            return &event;
    }
    return nullptr;
}

void Driver::fault(const QString &name, const QString &what)
{
    ++totals.faults;
    std::printf("FAULT %s: %s\n", qPrintable(name), qPrintable(what));
}

// A second of play, or less when the file ends or is given up; what came of it.
QString Driver::play()
{
    m_events.clear();
    if (!m_engine.Play())
        return QStringLiteral("CANNOT PLAY ") + QString::fromStdString(m_engine.LastError());
    (void)QTest::qWaitFor([&] { return seen(EngineEvent::Kind::Ended) || m_engine.State() != PlaybackState::Playing; },
                    PlayForMs);
    // A status may tell of the end before the end itself is told: the event follows.
    if (m_engine.State() == PlaybackState::Stopped && m_engine.CurrentPosition())
        (void)QTest::qWaitFor([&] { return seen(EngineEvent::Kind::Ended); }, EndToldWithinMs);
    if (seen(EngineEvent::Kind::Ended))
        return QStringLiteral("played and ended");
    if (m_engine.State() == PlaybackState::Playing)
        return QStringLiteral("played");
    if (m_engine.CurrentPosition())
        return QStringLiteral("stopped by itself, its end not told");
    return QStringLiteral("given up: ") + QString::fromStdString(m_engine.LastError());
}

void Driver::run(const QString &path)
{
    const QString name = QDir(path).dirName().replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    ++totals.files;
    m_watch.restart();
    m_events.clear();
    QElapsedTimer clock;
    clock.start();
    const std::uint64_t ticket = m_engine.Open(QFile::encodeName(path).toStdString());
    QString outcome;
    qint64 verdictMs = 0;
    if (ticket == 0) {
        outcome = QStringLiteral("CANNOT PLAY ") + QString::fromStdString(m_engine.LastError());
    } else {
        (void)QTest::qWaitFor([&] { return verdict(ticket) != nullptr; }, VerdictWithinMs);
        verdictMs = clock.elapsed();
        const EngineEvent *answer = verdict(ticket);
        if (!answer)
            outcome = QStringLiteral("no verdict");
        else if (answer->kind == EngineEvent::Kind::LoadFailed)
            outcome = QStringLiteral("CANNOT PLAY ") + QString::fromStdString(answer->reason);
        else
            outcome = play();
    }
    const bool givenUp = outcome.startsWith(QStringLiteral("given up"));
    // A file given up says so on the next play command.
    if (givenUp && m_engine.Play())
        fault(name, QStringLiteral("given up, yet the next play command was taken"));
    m_engine.Stop();
    if (m_engine.State() != PlaybackState::Stopped)
        fault(name, QStringLiteral("still not stopped after Stop"));
    // Processes that ended are collected, and said to have crashed, as the loop goes on.
    QTest::qWait(50);

    if (outcome == QStringLiteral("no verdict")) {
        ++totals.noVerdict;
        fault(name, QStringLiteral("no verdict within %1 ms").arg(VerdictWithinMs));
    } else if (outcome.startsWith(QStringLiteral("CANNOT PLAY "))) {
        ++totals.refused;
    } else if (givenUp) {
        ++totals.givenUp;
    } else if (outcome.startsWith(QStringLiteral("played"))) {
        ++totals.played;
        totals.ended += outcome.endsWith(QStringLiteral("ended"));
    } else {
        fault(name, outcome);
    }
    QString notes;
    for (const std::string &line : m_errors.take()) {
        const bool crashed = line.find(" crashed (") != std::string::npos;
        totals.crashed += crashed;
        totals.hung += !crashed && line.find("; it was killed") != std::string::npos;
        notes += QStringLiteral("  [%1]").arg(QString::fromStdString(line).mid(11));
    }
    const qint64 gap = m_watch.longestGapMs();
    if (gap > totals.longestGapMs) {
        totals.longestGapMs = gap;
        totals.longestGapFile = name;
    }
    if (gap > StallMs)
        fault(name, QStringLiteral("the event loop was held up for %1 ms").arg(gap));
    if (verdictMs > totals.longestVerdictMs) {
        totals.longestVerdictMs = verdictMs;
        totals.longestVerdictFile = name;
    }
    std::printf("%s\t%s\tverdict in %lld ms%s\n", qPrintable(name), qPrintable(outcome), verdictMs,
                qPrintable(notes));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    ErrorOutput errors;
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_engine FOLDER\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);

    QTemporaryDir scratch;
    SoundServer server(scratch.filePath(QStringLiteral("pulse")));
    if (!server.start()) {
        std::fprintf(stderr, "fuzz_engine: the sound server does not start\n");
        return 2;
    }
    SoundServerAt serverAt(server.address().toUtf8());

    QElapsedTimer clock;
    clock.start();
    auto engine = std::make_unique<EngineClient>(enginePrograms(QStringLiteral(ZEV_ENGINE_DIR)), postToMainThread());
    Driver driver(errors, *engine);
    for (const QString &name : names)
        driver.run(folder.filePath(name));
    Totals totals = driver.totals;

    // Every process told to end goes; none is waited for by the client, so give them a moment.
    engine.reset();
    (void)QTest::qWaitFor([] { return runningEngines() == 0; }, 3000);
    const int leftRunning = runningEngines();
    for (const std::string &line : errors.take()) {
        const bool crashed = line.find(" crashed (") != std::string::npos;
        totals.crashed += crashed;
        totals.hung += !crashed && line.find("; it was killed") != std::string::npos;
    }
    if (leftRunning > 0) {
        ++totals.faults;
        std::printf("FAULT %d engine processes still running once the engine was gone\n", leftRunning);
    }

    std::printf("\nfiles %d: played %d (to their end %d), CANNOT PLAY %d, given up %d, no verdict %d\n",
                totals.files, totals.played, totals.ended, totals.refused, totals.givenUp, totals.noVerdict);
    std::printf("engine processes crashed %d, killed as hung %d, left running %d\n", totals.crashed,
                totals.hung, leftRunning);
    std::printf("longest event-loop gap %lld ms (%s); longest verdict %lld ms (%s)\n", totals.longestGapMs,
                qPrintable(totals.longestGapFile), totals.longestVerdictMs, qPrintable(totals.longestVerdictFile));
    std::printf("faults %d; %.0f s in all\n", totals.faults, clock.elapsed() / 1000.0);
    std::fflush(stdout);
    return totals.faults == 0 ? 0 : 1;
}
