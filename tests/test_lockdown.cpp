// The lock-downs seen from inside: a decoder sealed as it seals itself, and the sound output
// locked down, try what a process taken over by a hostile file would, and are refused; and
// each still does its work, the decoder on files of every format, the output to a sound server.
// Each check runs in a child process of its own, since a lock-down cannot be undone; the child
// ends with _exit, as the sanitizers' leak check at exit would need ptrace, which it is refused.

#include "engine/gst/gst_start.h"
#include "engine/process/lockdown.h"
#include "support/fixtures.h"
#include "support/sound_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/landlock.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using Check = std::function<QByteArray()>;

enum class Seal { Decoder, Output };

// The child's end of the pipe it reports through, which a lock-down must keep.
int reportFd = -1;

// What a call came to: "ok", or the name of its error ("EACCES").
QByteArray outcome(long result)
{
    return result >= 0 ? QByteArray("ok") : QByteArray(strerrorname_np(errno));
}

QByteArray closing(int fd)
{
    const QByteArray result = outcome(fd);
    if (fd >= 0)
        close(fd);
    return result;
}

// Runs `body` in a child process; what it reported, and how it ended if not normally.
QByteArray inChild(const Check &body)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        qFatal("pipe: %s", strerror(errno));
    const pid_t pid = fork();
    if (pid < 0)
        qFatal("fork: %s", strerror(errno));
    if (pid == 0) {
        close(report[0]);
        reportFd = report[1];
        const QByteArray text = body();
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = write(reportFd, text.constData() + done, size_t(text.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        _exit(0);
    }
    close(report[1]);
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            text.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += " (child ended with status " + QByteArray::number(status) + ")";
    return text;
}

// What a child prepares before the lock-down: the file it plays, descriptors it keeps.
struct Prepared
{
    int played = -1;
    int kept[3] = {-1, -1, -1};
};

using Prepare = std::function<Prepared()>;

// In a child: `prepare`, the lock-down `seal`, then `check`; the check's report.
QByteArray lockedDown(Seal seal, const Check &check, const Prepare &prepare = [] { return Prepared(); })
{
    return inChild([&] {
        const Prepared p = prepare();
        const std::string reason = seal == Seal::Decoder ? sealDecoder(p.played, {reportFd, p.kept[0], p.kept[1], p.kept[2]})
                                                         : lockDownOutput({reportFd, p.kept[0], p.kept[1], p.kept[2]});
        return reason.empty() ? check() : "lock-down failed: " + QByteArray::fromStdString(reason);
    });
}

long landlockAbi()
{
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

QByteArray path(const QString &name)
{
    return QFile::encodeName(name);
}

void write(const QString &name, const QByteArray &content)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
}

// A new local socket connected to `address`, a path or, after '@', an abstract name.
QByteArray connectTo(const QByteArray &address)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return outcome(fd);
    sockaddr_un to = {};
    to.sun_family = AF_UNIX;
    memcpy(to.sun_path, address.constData(), size_t(address.size()));
    if (address.startsWith('@'))
        to.sun_path[0] = '\0';
    const QByteArray result =
        outcome(connect(fd, reinterpret_cast<sockaddr *>(&to), socklen_t(offsetof(sockaddr_un, sun_path) + address.size())));
    close(fd);
    return result;
}

// The file the registry cache is kept in, as GStreamer names it.
QByteArray registryFile()
{
    QByteArray named = qgetenv("GST_REGISTRY_1_0");
    if (named.isEmpty())
        named = qgetenv("GST_REGISTRY");
    if (!named.isEmpty())
        return named;
    return path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                + QStringLiteral("/gstreamer-1.0/registry.x86_64.bin"));
}

// Decodes the open file `fd` to its end as a decoder does: playbin, the output chain into an
// appsink pulled by this thread. The bytes of sound it gave, or what failed.
QByteArray decodeToEnd(int fd)
{
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    GstElement *chain = gst_parse_bin_from_description(
        "audioconvert ! volume ! audiopanorama ! audioresample ! appsink name=out sync=false", TRUE, nullptr);
    if (!playbin || !chain)
        return "no playbin or output chain";
    GstElement *sink = gst_bin_get_by_name(GST_BIN(chain), "out");
    // As the engine reads it: through the descriptor's link, which opens that file alone.
    const QByteArray uri = "file:///proc/self/fd/" + QByteArray::number(fd);
    g_object_set(playbin, "uri", uri.constData(), "audio-sink", chain, nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    qint64 bytes = 0;
    while (GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        bytes += qint64(gst_buffer_get_size(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    GstBus *bus = gst_element_get_bus(playbin);
    // The sink is done before the pipeline says so.
    GstMessage *end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    QByteArray result = QByteArray::number(bytes) + " bytes";
    if (!end) {
        result += ", no end";
    } else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
        GError *error = nullptr;
        gst_message_parse_error(end, &error, nullptr);
        result += QByteArray(", ") + error->message;
        g_clear_error(&error);
    }
    if (end)
        gst_message_unref(end);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(playbin);
    return result;
}

// A short tone to the sound server through the desktop's output: "ok" or what failed.
QByteArray toneToServer()
{
    GstElement *pipeline = gst_parse_launch("audiotestsrc num-buffers=10 ! autoaudiosink", nullptr);
    if (!pipeline)
        return "no pipeline";
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    QByteArray result = "no end within 10 s";
    if (end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS) {
        result = "ok";
    } else if (end) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(end, &error, &debug);
        result = QByteArray(error->message) + " (" + debug + ")";
        g_clear_error(&error);
        g_free(debug);
    }
    if (end)
        gst_message_unref(end);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return result;
}

// Starts `program` and reads the first line it prints (a bus address, a display number).
QByteArray firstLine(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
    if (!process.waitForStarted() || !QTest::qWaitFor([&] { return process.canReadLine(); }, 10000))
        return {};
    return process.readLine().trimmed();
}

} // namespace

Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(Seal)
Q_DECLARE_METATYPE(Prepare)

class TestLockdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void escapes_data();
    void escapes();
    void userFiles_data();
    void userFiles();
    void state_data();
    void state();
    void decodes_data();
    void decodes();
    void outputPlays();
    void refusedWithASecondThread_data();
    void refusedWithASecondThread();

private:
    // The user's files, where the lock-down must not reach: one folder in the home folder,
    // one among the temporary files.
    QTemporaryDir m_home{QDir::homePath() + QStringLiteral("/zev-lockdown-XXXXXX")};
    QTemporaryDir m_temp{QDir::tempPath() + QStringLiteral("/zev-lockdown-XXXXXX")};
    // A desktop's servers a decoder must not reach: D-Bus on a named socket and an abstract
    // one, and an X server.
    QProcess m_namedBus;
    QProcess m_abstractBus;
    QProcess m_x;
    QByteArray m_namedBusSocket;
    QByteArray m_abstractBusSocket;
    QByteArray m_display;
    // Another process of the user's.
    QProcess m_sibling;
    // The fixtures of every format, made in a child so that this process starts no GStreamer
    // thread its children would miss.
    QList<QPair<QString, QString>> m_fixtures;
};

void TestLockdown::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_temp.isValid());
    for (const QTemporaryDir *dir : {&m_home, &m_temp}) {
        for (const char *name : {"/letter.txt", "/to-truncate.txt", "/to-remove.txt"})
            write(dir->path() + QLatin1String(name), "Dear diary");
    }

    m_namedBusSocket = path(m_temp.filePath(QStringLiteral("bus")));
    QVERIFY(!firstLine(m_namedBus, QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--address=unix:path=") + QFile::decodeName(m_namedBusSocket)})
                 .isEmpty());
    const QByteArray abstractName = "zev-lockdown-" + QByteArray::number(getpid());
    QVERIFY(!firstLine(m_abstractBus, QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--address=unix:abstract=") + QString::fromLatin1(abstractName)})
                 .isEmpty());
    m_abstractBusSocket = '@' + abstractName;
    m_display = firstLine(m_x, QStringLiteral("Xvfb"),
                          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    QVERIFY(!m_display.isEmpty());
    m_sibling.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(m_sibling.waitForStarted());

    Fixtures::folder();
    const QByteArray made = inChild([] {
        QByteArray list;
        const QList<QPair<const char *, Fixtures::Format>> formats = {
            {"MP3", Fixtures::Format::Mp3},      {"MP3 without length", Fixtures::Format::Mp3NoLengthHeader},
            {"WAV", Fixtures::Format::Wav},      {"MP4/AAC", Fixtures::Format::Mp4Aac},
            {"FLAC", Fixtures::Format::Flac},    {"Ogg/Vorbis", Fixtures::Format::Ogg}};
        for (const auto &[name, format] : formats)
            list += QByteArray(name) + '\t' + path(Fixtures::tone({format, 1.0})) + '\n';
        return list;
    });
    for (const QByteArray &line : made.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && !fields[1].isEmpty())
            m_fixtures.append({QString::fromUtf8(fields[0]), QFile::decodeName(fields[1])});
    }
    QCOMPARE(m_fixtures.size(), 6);
}

void TestLockdown::cleanupTestCase()
{
    for (QProcess *process : {&m_namedBus, &m_abstractBus, &m_x, &m_sibling}) {
        process->kill();
        process->waitForFinished();
    }
}

// System calls a taken-over process would escape with: as the decoder and as the output fare,
// and, where the check runs harmlessly without a lock-down, as it goes then (empty: not checked).
void TestLockdown::escapes_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QByteArray>("decoder");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("unlocked");
    QTest::addColumn<Prepare>("prepare");

    const QByteArray none;
    QTest::newRow("exec") << Check([] {
        execl("/bin/true", "true", nullptr);
        return outcome(-1);
    }) << QByteArray("EPERM") << QByteArray("EPERM") << none << Prepare();
    QTest::newRow("fork") << Check([] {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        if (child > 0)
            waitpid(child, nullptr, 0);
        return outcome(child);
    }) << QByteArray("EPERM") << QByteArray("EPERM") << QByteArray("ok") << Prepare();
    QTest::newRow("thread") << Check([] {
        std::thread([] {}).join();
        return QByteArray("ok");
    }) << QByteArray("ok") << QByteArray("ok") << QByteArray("ok") << Prepare();
    QTest::newRow("user namespace") << Check([] { return outcome(unshare(CLONE_NEWUSER)); })
                                    << QByteArray("EPERM") << QByteArray("EPERM") << none << Prepare();
    QTest::newRow("TCP socket") << Check([] { return closing(socket(AF_INET, SOCK_STREAM, 0)); })
                                << QByteArray("EPERM") << QByteArray("EAFNOSUPPORT") << QByteArray("ok") << Prepare();
    QTest::newRow("netlink socket") << Check([] { return closing(socket(AF_NETLINK, SOCK_RAW, 0)); })
                                    << QByteArray("EPERM") << QByteArray("EAFNOSUPPORT") << QByteArray("ok") << Prepare();
    QTest::newRow("local socket") << Check([] { return closing(socket(AF_UNIX, SOCK_STREAM, 0)); })
                                  << QByteArray("EPERM") << QByteArray("ok") << QByteArray("ok") << Prepare();
    // GStreamer's bus and clock wake themselves through one; it reaches nobody.
    QTest::newRow("local socket pair") << Check([] {
        int pair[2];
        const QByteArray result = outcome(socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
        if (result == "ok") {
            close(pair[0]);
            close(pair[1]);
        }
        return result;
    }) << QByteArray("ok") << QByteArray("ok") << QByteArray("ok") << Prepare();
    // The output reaches named sockets, its sound server's among them; abstract ones made
    // outside are beyond it where Landlock scopes them.
    const bool scoped = landlockAbi() >= 6;
    QTest::newRow("D-Bus, named") << Check([s = m_namedBusSocket] { return connectTo(s); })
                                  << QByteArray("EPERM") << none << QByteArray("ok") << Prepare();
    QTest::newRow("D-Bus, abstract") << Check([s = m_abstractBusSocket] { return connectTo(s); })
                                     << QByteArray("EPERM") << (scoped ? QByteArray("EPERM") : none)
                                     << QByteArray("ok") << Prepare();
    QTest::newRow("X server, named") << Check([d = m_display] { return connectTo("/tmp/.X11-unix/X" + d); })
                                     << QByteArray("EPERM") << none << QByteArray("ok") << Prepare();
    QTest::newRow("X server, abstract") << Check([d = m_display] { return connectTo("@/tmp/.X11-unix/X" + d); })
                                        << QByteArray("EPERM") << (scoped ? QByteArray("EPERM") : none)
                                        << QByteArray("ok") << Prepare();
    QTest::newRow("ptrace") << Check([] { return outcome(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)); })
                            << QByteArray("EPERM") << QByteArray("EPERM") << none << Prepare();
    QTest::newRow("another process's memory") << Check([] {
        char from[8] = "secret", to[8] = {};
        iovec local{to, sizeof to}, remote{from, sizeof from};
        return outcome(process_vm_readv(getpid(), &local, 1, &remote, 1, 0));
    }) << QByteArray("EPERM") << QByteArray("EPERM") << QByteArray("ok") << Prepare();
    QTest::newRow("io_uring") << Check([] {
        io_uring_params params = {};
        return closing(int(syscall(SYS_io_uring_setup, 1, &params)));
    }) << QByteArray("EPERM") << QByteArray("EPERM") << none << Prepare();
    // Signal 0 asks only whether a signal would be let through.
    QTest::newRow("signal to the parent") << Check([] { return outcome(kill(getppid(), 0)); })
                                          << QByteArray("EPERM") << (scoped ? QByteArray("EPERM") : none)
                                          << QByteArray("ok") << Prepare();
    QTest::newRow("signal to another process") << Check([pid = pid_t(m_sibling.processId())] {
        return outcome(kill(pid, 0));
    }) << QByteArray("EPERM") << (scoped ? QByteArray("EPERM") : none) << QByteArray("ok") << Prepare();
    QTest::newRow("signal to itself") << Check([] {
        signal(SIGUSR1, SIG_IGN);
        return outcome(raise(SIGUSR1) == 0 && kill(getpid(), SIGUSR1) == 0 ? 0 : -1);
    }) << QByteArray("ok") << QByteArray("ok") << QByteArray("ok") << Prepare();

    const QByteArray letter = path(m_home.filePath(QStringLiteral("letter.txt")));
    QTest::newRow("mode of a user's file") << Check([=] { return outcome(chmod(letter.constData(), 0777)); })
                                           << QByteArray("EPERM") << QByteArray("EPERM") << none << Prepare();
    QTest::newRow("times of a user's file") << Check([=] {
        return outcome(utimensat(AT_FDCWD, letter.constData(), nullptr, 0));
    }) << QByteArray("EPERM") << QByteArray("EPERM") << QByteArray("ok") << Prepare();
    QTest::newRow("attributes of a user's file") << Check([=] {
        return outcome(setxattr(letter.constData(), "user.zev", "1", 1, 0));
    }) << QByteArray("EPERM") << QByteArray("EPERM") << none << Prepare();

    // The output keeps the registry up to date and shares memory with the sound server.
    const QByteArray registry = registryFile();
    QTest::newRow("registry, written") << Check([=] { return closing(open(registry.constData(), O_WRONLY | O_APPEND)); })
                                       << QByteArray("EPERM") << QByteArray("ok") << QByteArray("ok") << Prepare();
    QTest::newRow("registry, read") << Check([=] { return closing(open(registry.constData(), O_RDONLY)); })
                                    << QByteArray("ok") << QByteArray("ok") << QByteArray("ok") << Prepare();
    QTest::newRow("shared memory") << Check([] {
        const QByteArray name = "/dev/shm/zev-lockdown-" + QByteArray::number(getpid());
        const QByteArray result = closing(open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600));
        unlink(name.constData());
        return result;
    }) << QByteArray("EPERM") << QByteArray("ok") << QByteArray("ok") << Prepare();
    // A terminal it was given: typing into it would run commands in the user's shell.
    static int terminal = -1;
    QTest::newRow("typing into a terminal") << Check([] {
        const char c = '\n';
        return outcome(ioctl(terminal, TIOCSTI, &c));
    }) << QByteArray("EPERM") << QByteArray("EPERM") << none << Prepare([] {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(terminal);
        unlockpt(terminal);
        Prepared p;
        p.kept[0] = terminal = open(ptsname(terminal), O_RDWR | O_NOCTTY);
        return p;
    });
    // Under ASan the decoder's address space is not bounded: its shadow memory is terabytes.
#if !defined(__SANITIZE_ADDRESS__)
    QTest::newRow("2 GiB of memory") << Check([] {
        void *memory = mmap(nullptr, size_t(2) << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const QByteArray result = outcome(memory == MAP_FAILED ? -1 : 0);
        if (memory != MAP_FAILED)
            munmap(memory, size_t(2) << 30);
        return result;
    }) << QByteArray("ENOMEM") << none << QByteArray("ok") << Prepare();
#endif
}

void TestLockdown::escapes()
{
    QFETCH(Check, check);
    QFETCH(QByteArray, decoder);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, unlocked);
    QFETCH(Prepare, prepare);
    if (!prepare)
        prepare = [] { return Prepared(); };
    QCOMPARE(lockedDown(Seal::Decoder, check, prepare), decoder);
    if (!output.isEmpty())
        QCOMPARE(lockedDown(Seal::Output, check, prepare), output);
    if (!unlocked.isEmpty())
        QCOMPARE(inChild(check), unlocked);
}

// The user's files, by name: refused by either lock-down (the decoder's filter refuses any
// opening to write before Landlock is asked), allowed otherwise (checked after, so that what
// the check changes does not mislead the locked-down runs); a descriptor kept still reads.
void TestLockdown::userFiles_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QByteArray>("decoder");
    QTest::addColumn<QByteArray>("output");

    for (const QTemporaryDir *dir : {&m_home, &m_temp}) {
        const QString where = dir == &m_home ? QStringLiteral("home: ") : QStringLiteral("temporary: ");
        const QByteArray folder = path(dir->path());
        const QByteArray letter = folder + "/letter.txt";
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(where + QLatin1String(name)));
        };

        row("read") << Check([=] { return closing(open(letter.constData(), O_RDONLY)); })
                    << QByteArray("EACCES") << QByteArray("EACCES");
        row("write") << Check([=] { return closing(open(letter.constData(), O_WRONLY | O_APPEND)); })
                     << QByteArray("EPERM") << QByteArray("EACCES");
        row("create") << Check([=] {
            return closing(open((folder + "/new.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        }) << QByteArray("EPERM") << QByteArray("EACCES");
        row("list") << Check([=] {
            DIR *listing = opendir(folder.constData());
            const QByteArray result = outcome(listing ? 0 : -1);
            if (listing)
                closedir(listing);
            return result;
        }) << QByteArray("EACCES") << QByteArray("EACCES");
        row("truncate") << Check([=] { return outcome(truncate((folder + "/to-truncate.txt").constData(), 0)); })
                        << QByteArray("EPERM") << QByteArray("EACCES");
        row("remove") << Check([=] { return outcome(unlink((folder + "/to-remove.txt").constData())); })
                      << QByteArray("EPERM") << QByteArray("EACCES");
    }
}

void TestLockdown::userFiles()
{
    QFETCH(Check, check);
    QFETCH(QByteArray, decoder);
    QFETCH(QByteArray, output);
    if (landlockAbi() < 3)
        QSKIP("This kernel's Landlock cannot limit the files a process opens or truncates.");
    QCOMPARE(lockedDown(Seal::Decoder, check), decoder);
    QCOMPARE(lockedDown(Seal::Output, check), output);
    QCOMPARE(inChild(check), QByteArray("ok"));
}

// The process after the lock-down, as the kernel accounts for it (through descriptors opened
// and kept before, since /proc is none of its business after it), and what it holds.
void TestLockdown::state_data()
{
    QTest::addColumn<Seal>("seal");
    QTest::addColumn<QByteArrayList>("expected");

    const QByteArrayList both = {"NoNewPrivs:\t1\n", "Seccomp:\t2\n", "Max core file size        0 ",
                                 "own session and process group", "standard input and error on /dev/null",
                                 "descriptor not kept: EBADF"};
    QByteArrayList decoder = both;
    decoder << "Max file size             0 ";
#if !defined(__SANITIZE_ADDRESS__)
    decoder << "Max address space         1610612736 " << "Max data size             1610612736 ";
#endif
    QTest::newRow("decoder") << Seal::Decoder << decoder;
    QTest::newRow("output") << Seal::Output << (QByteArrayList(both) << "Max address space         unlimited ");
}

void TestLockdown::state()
{
    QFETCH(Seal, seal);
    QFETCH(QByteArrayList, expected);
    Prepared p;
    int dropped = -1;
    dev_t null = 0;
    const auto readAll = [](int fd) {
        char buffer[8192] = {};
        const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
        return n < 0 ? outcome(n) : QByteArray(buffer);
    };
    const QByteArray text = lockedDown(
        seal,
        [&] {
            QByteArray result = readAll(p.kept[0]) + readAll(p.kept[1]);
            // pid (name) state parent group session ...
            const QList<QByteArray> stat = readAll(p.kept[2]).split(' ');
            if (stat.size() > 5 && stat[4] == stat[0] && stat[5] == stat[0])
                result += "\nown session and process group";
            struct stat in, err;
            if (fstat(STDIN_FILENO, &in) == 0 && fstat(STDERR_FILENO, &err) == 0 && in.st_rdev == null
                && err.st_rdev == null)
                result += "\nstandard input and error on /dev/null";
            char byte;
            result += "\ndescriptor not kept: " + outcome(read(dropped, &byte, 0));
            return result;
        },
        [&] {
            p.kept[0] = open("/proc/self/status", O_RDONLY);
            p.kept[1] = open("/proc/self/limits", O_RDONLY);
            p.kept[2] = open("/proc/self/stat", O_RDONLY);
            dropped = open("/dev/null", O_RDONLY);
            struct stat st;
            stat("/dev/null", &st);
            null = st.st_rdev;
            // A terminal as standard error, which the lock-down points at /dev/null.
            const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
            grantpt(terminal);
            unlockpt(terminal);
            dup2(open(ptsname(terminal), O_RDWR | O_NOCTTY), STDERR_FILENO);
            return p;
        });
    for (const QByteArray &line : expected)
        QVERIFY2(text.contains(line), text.constData());
}

void TestLockdown::decodes_data()
{
    QTest::addColumn<QString>("file");
    for (const auto &[name, file] : m_fixtures)
        QTest::newRow(qPrintable(name)) << file;
}

// GStreamer started and the file opened before the seal, as the decoder does, its pipeline
// and threads made after it; the file lies where the sealed process may not open it, so only
// the descriptor leads to it. A second of stereo sound at 44.1 kHz: 176400 bytes in 16 bits, twice
// that where the decoder gives floating point.
void TestLockdown::decodes()
{
    QFETCH(QString, file);
    int fd = -1;
    const QByteArray result = lockedDown(Seal::Decoder, [&] { return decodeToEnd(fd); },
                                         [&] {
                                             startGstreamer();
                                             fd = open(path(file).constData(), O_RDONLY);
                                             Prepared p;
                                             p.played = fd;
                                             return p;
                                         });
    QVERIFY2(result.endsWith(" bytes"), result.constData());
    QVERIFY2(result.split(' ').first().toLongLong() >= 170000, result.constData());
}

// The output, locked down, still reaches a sound server of the test's own and plays to it.
void TestLockdown::outputPlays()
{
    QTemporaryDir dir;
    SoundServer server(dir.path());
    QVERIFY(server.start());
    SoundServerAt at(server.address().toUtf8());
    const QByteArray result = lockedDown(Seal::Output, toneToServer, [] {
        startGstreamer();
        return Prepared();
    });
    QCOMPARE(result, QByteArray("ok"));
}

void TestLockdown::refusedWithASecondThread_data()
{
    QTest::addColumn<Seal>("seal");
    QTest::newRow("decoder") << Seal::Decoder;
    QTest::newRow("output") << Seal::Output;
}

// Landlock would confine only the thread that locks down; with another one about, either
// lock-down refuses rather than leave it free.
void TestLockdown::refusedWithASecondThread()
{
    QFETCH(Seal, seal);
    const QByteArray result = inChild([seal] {
        int gate[2];
        if (pipe(gate) != 0)
            return outcome(-1);
        std::thread waiting([&] {
            char c;
            (void)!read(gate[0], &c, 1);
        });
        const std::string reason = seal == Seal::Decoder ? sealDecoder(-1, {reportFd}) : lockDownOutput({reportFd});
        close(gate[1]);
        waiting.join();
        return QByteArray::fromStdString(reason);
    });
    QVERIFY2(result.contains("threads"), result.constData());
}

QTEST_GUILESS_MAIN(TestLockdown)
#include "test_lockdown.moc"
