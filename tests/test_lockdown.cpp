// The lock-down seen from inside a locked-down process: what it may still do, what it is
// refused, and that GStreamer still plays a file through the descriptor opened before.
// Each check runs in a child process of its own, since a lock-down cannot be undone; the child
// ends with _exit, as the sanitizers' leak check at exit would need ptrace, which it is refused.

#include "engine/process/lockdown.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/landlock.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Check = std::function<QByteArray()>;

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
        const QByteArray text = body();
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = write(report[1], text.constData() + done, size_t(text.size() - done));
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

// Runs `prepare`, which gives the descriptor of the file played, locks down, then runs `check`,
// in a child process; the check's report.
QByteArray lockedDown(const Check &check, const std::function<int()> &prepare = [] { return -1; })
{
    return inChild([&] {
        const int played = prepare();
        const std::string reason = lockDown(played);
        return reason.empty() ? check() : "lock-down failed: " + QByteArray::fromStdString(reason);
    });
}

bool kernelHasLandlock()
{
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 0;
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

// A second of tone in `format`, made with GStreamer in another process, so that this one starts
// no GStreamer thread its children would miss.
QString toneFile(const QString &folder, const QString &name, const QString &encoder)
{
    const QString file = folder + QLatin1Char('/') + name;
    const int status = QProcess::execute(
        QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=43"),
         QStringLiteral("!"), QStringLiteral("audioconvert"), QStringLiteral("!"), encoder,
         QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + file});
    if (status != 0 || QFileInfo(file).size() == 0)
        qFatal("gst-launch-1.0 could not make %s", qPrintable(file));
    return file;
}

// Plays the open file `fd` to its end through playbin and a fake sink: "ok" or what failed.
QByteArray playToEnd(int fd)
{
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (!playbin || !sink)
        return "no playbin or fakesink";
    g_object_set(sink, "sync", TRUE, nullptr);
    // As the engine reads it: through the descriptor's link, which opens that file alone.
    const QByteArray uri = "file:///proc/self/fd/" + QByteArray::number(fd);
    g_object_set(playbin, "uri", uri.constData(), "audio-sink", sink, nullptr);
    GstBus *bus = gst_element_get_bus(playbin);
    QByteArray result;
    const auto awaitOne = [&](GstMessageType wanted) {
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, GstMessageType(wanted | GST_MESSAGE_ERROR));
        if (!message) {
            result = "no " + QByteArray(gst_message_type_get_name(wanted)) + " within 10 s";
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *error = nullptr;
            gchar *debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            result = QByteArray(error->message) + " (" + debug + ")";
            g_clear_error(&error);
            g_free(debug);
        }
        if (message)
            gst_message_unref(message);
        return result.isEmpty();
    };
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE
        && awaitOne(GST_MESSAGE_ASYNC_DONE)
        && gst_element_set_state(playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE
        && awaitOne(GST_MESSAGE_EOS)) {
        result = "ok";
    } else if (result.isEmpty()) {
        result = "a state change failed";
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(playbin);
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Check)

class TestLockdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void calls_data();
    void calls();
    void userFiles_data();
    void userFiles();
    void status();
    void plays_data();
    void plays();
    void refusedWithASecondThread();

private:
    // The user's files, where the lock-down must not reach: one folder in the home folder,
    // one among the temporary files.
    QTemporaryDir m_home{QDir::homePath() + QStringLiteral("/zev-lockdown-XXXXXX")};
    QTemporaryDir m_temp{QDir::tempPath() + QStringLiteral("/zev-lockdown-XXXXXX")};
};

void TestLockdown::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(m_temp.isValid());
    for (const QTemporaryDir *dir : {&m_home, &m_temp}) {
        for (const char *name : {"/letter.txt", "/to-truncate.txt", "/to-remove.txt"})
            write(dir->path() + QLatin1String(name), "Dear diary");
    }
}

// System calls, refused or allowed whatever the kernel's Landlock; locked down, then as the
// same check goes without the lock-down where it can run harmlessly so (empty when not).
void TestLockdown::calls_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QByteArray>("locked");
    QTest::addColumn<QByteArray>("unlocked");

    QTest::newRow("exec") << Check([] {
        execl("/bin/true", "true", nullptr);
        return outcome(-1);
    }) << QByteArray("EPERM") << QByteArray();
    QTest::newRow("TCP socket")
        << Check([] { return closing(socket(AF_INET, SOCK_STREAM, 0)); })
        << QByteArray("EAFNOSUPPORT") << QByteArray("ok");
    QTest::newRow("netlink socket")
        << Check([] { return closing(socket(AF_NETLINK, SOCK_RAW, 0)); })
        << QByteArray("EAFNOSUPPORT") << QByteArray("ok");
    QTest::newRow("ptrace") << Check([] { return outcome(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)); })
                            << QByteArray("EPERM") << QByteArray();
    QTest::newRow("another process's memory") << Check([] {
        char from[8] = "secret", to[8] = {};
        iovec local{to, sizeof to}, remote{from, sizeof from};
        return outcome(process_vm_readv(getpid(), &local, 1, &remote, 1, 0));
    }) << QByteArray("EPERM") << QByteArray("ok");
    QTest::newRow("io_uring") << Check([] {
        io_uring_params params = {};
        return closing(int(syscall(SYS_io_uring_setup, 1, &params)));
    }) << QByteArray("EPERM") << QByteArray();
    QTest::newRow("local socket") << Check([] { return closing(socket(AF_UNIX, SOCK_STREAM, 0)); })
                                  << QByteArray("ok") << QByteArray("ok");
    QTest::newRow("local socket pair") << Check([] {
        int pair[2];
        const QByteArray result = outcome(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair));
        if (result == "ok") {
            close(pair[0]);
            close(pair[1]);
        }
        return result;
    }) << QByteArray("ok") << QByteArray("ok");
}

void TestLockdown::calls()
{
    QFETCH(Check, check);
    QFETCH(QByteArray, locked);
    QFETCH(QByteArray, unlocked);
    QCOMPARE(lockedDown(check), locked);
    if (!unlocked.isEmpty())
        QCOMPARE(inChild(check), unlocked);
}

// The user's files, by name: refused locked down, allowed otherwise (checked after, so that
// what the check changes does not mislead the locked-down run); the descriptor opened before
// the lock-down still reads.
void TestLockdown::userFiles_data()
{
    QTest::addColumn<Check>("check");
    QTest::addColumn<QByteArray>("locked");

    for (const QTemporaryDir *dir : {&m_home, &m_temp}) {
        const QString where = dir == &m_home ? QStringLiteral("home: ") : QStringLiteral("temporary: ");
        const QByteArray folder = path(dir->path());
        const QByteArray letter = folder + "/letter.txt";
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(where + QLatin1String(name)));
        };

        row("read") << Check([=] { return closing(open(letter.constData(), O_RDONLY)); }) << QByteArray("EACCES");
        row("write") << Check([=] { return closing(open(letter.constData(), O_WRONLY | O_APPEND)); })
                     << QByteArray("EACCES");
        row("create") << Check([=] {
            return closing(open((folder + "/new.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        }) << QByteArray("EACCES");
        row("list") << Check([=] {
            DIR *listing = opendir(folder.constData());
            const QByteArray result = outcome(listing ? 0 : -1);
            if (listing)
                closedir(listing);
            return result;
        }) << QByteArray("EACCES");
        row("truncate") << Check([=] { return outcome(truncate((folder + "/to-truncate.txt").constData(), 0)); })
                        << QByteArray("EACCES");
        row("remove") << Check([=] { return outcome(unlink((folder + "/to-remove.txt").constData())); })
                      << QByteArray("EACCES");
    }
    const int fd = open(path(m_home.filePath(QStringLiteral("letter.txt"))).constData(), O_RDONLY | O_CLOEXEC);
    QTest::newRow("descriptor opened before") << Check([fd] {
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        return n < 0 ? outcome(n) : QByteArray(text);
    }) << QByteArray("Dear diary");
    QTest::newRow("system library") << Check([] {
        return closing(open("/etc/ld.so.cache", O_RDONLY));
    }) << QByteArray("ok");
}

void TestLockdown::userFiles()
{
    QFETCH(Check, check);
    QFETCH(QByteArray, locked);
    const bool refused = locked == "EACCES";
    if (refused && !kernelHasLandlock())
        QSKIP("This kernel has no Landlock: the lock-down cannot limit the files it opens.");
    QCOMPARE(lockedDown(check), locked);
    if (refused)
        QCOMPARE(inChild(check), QByteArray("ok"));
}

// The kernel's own account of the process: no new privileges and a seccomp filter. The status
// is opened before the lock-down, since /proc is none of the engine's business after it.
void TestLockdown::status()
{
    int fd = -1;
    const QByteArray status = lockedDown(
        [&] {
            char text[4096] = {};
            const ssize_t n = pread(fd, text, sizeof text - 1, 0);
            return n < 0 ? outcome(n) : QByteArray(text);
        },
        [&] {
            fd = open("/proc/self/status", O_RDONLY);
            return -1;
        });
    QVERIFY2(status.contains("\nNoNewPrivs:\t1\n"), status.constData());
    QVERIFY2(status.contains("\nSeccomp:\t2\n"), status.constData());
}

void TestLockdown::plays_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("WAV") << toneFile(m_temp.path(), QStringLiteral("tone.wav"), QStringLiteral("wavenc"));
    QTest::newRow("MP3") << toneFile(m_temp.path(), QStringLiteral("tone.mp3"), QStringLiteral("lamemp3enc"));
}

// GStreamer started and the file opened before the lock-down, as the engine does; the file
// lies where the locked-down process may not open it, so only the descriptor leads to it.
void TestLockdown::plays()
{
    QFETCH(QString, file);
    int fd = -1;
    const QByteArray result = lockedDown([&] { return playToEnd(fd); },
                                         [&] {
                                             gst_init(nullptr, nullptr);
                                             fd = open(path(file).constData(), O_RDONLY);
                                             return fd;
                                         });
    QCOMPARE(result, QByteArray("ok"));
}

// Landlock would confine only the thread that locks down; with another one about, the
// lock-down refuses rather than leave it free.
void TestLockdown::refusedWithASecondThread()
{
    const QByteArray result = inChild([] {
        int gate[2];
        if (pipe(gate) != 0)
            return outcome(-1);
        std::thread waiting([&] {
            char c;
            (void)!read(gate[0], &c, 1);
        });
        const std::string reason = lockDown(-1);
        close(gate[1]);
        waiting.join();
        return QByteArray::fromStdString(reason);
    });
    QVERIFY2(result.contains("threads"), result.constData());
}

QTEST_GUILESS_MAIN(TestLockdown)
#include "test_lockdown.moc"
