// Playing files that are broken, disguised or no files at all, through the real main window and
// the real GStreamer engine: the program neither crashes nor hangs, the play command either
// plays or says it cannot, and a good file plays afterwards.

#include "main_window/form1.h"
#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"
#include "support/capture.h"
#include "support/chosen_file.h"
#include "support/fixtures.h"
#include "support/modal_closer.h"
#include "support/stall_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTest>

#include <gst/gst.h>

#include <sys/stat.h>

using Fixtures::Format;

namespace {

// Longer than this, the event loop was held up: the user would see a frozen window.
constexpr qint64 StallMs = 1000;

QString write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray read(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

// The first half of a file's bytes: a download or a copy that broke off.
QString firstHalf(const QString &from, const QString &to)
{
    const QByteArray whole = read(from);
    return write(to, whole.left(whole.size() / 2));
}

// A WAV whose RIFF and data chunk sizes claim some 4 GB while the file holds three seconds.
QString claimingHugeLength(const QString &from, const QString &to)
{
    QByteArray wav = read(from);
    const int data = wav.indexOf("data");
    if (!wav.startsWith("RIFF") || data < 0)
        qFatal("not a WAV: %s", qPrintable(from));
    const char huge[4] = {'\x00', '\xff', '\xff', '\xff'};
    wav.replace(4, 4, huge, 4);
    wav.replace(data + 4, 4, huge, 4);
    return write(to, wav);
}

// The play command, its message box answered after a moment; the box's text, or empty when
// it showed none or more than one.
QString play(Form1 &form)
{
    ModalCloser closer(100);
    form.Command2_Click();
    awaitVerdict(form);
    return closer.boxes.size() == 1 ? closer.boxes.constFirst().text : QString();
}

// Sound reaches the sink and the engine's position moves on.
bool playing(Form1 &form, Capture &capture)
{
    capture.clear();
    const double from = form.engine().CurrentPosition().value_or(-1);
    return capture.waitForSeconds(0.3, 5000) && !capture.silent()
           && form.engine().CurrentPosition().value_or(-1) > from;
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playCommand_data();
    void playCommand();
    void playCommandWhilePlaying_data();
    void playCommandWhilePlaying();
    void loadingThatNeverEndsFails();

private:
    QString m_dir;
    QString m_good;
};

void TestHostileFiles::initTestCase()
{
    m_dir = Fixtures::folder();
    m_good = Fixtures::tone({Format::Mp3, 2.0});
    QVERIFY(!m_good.isEmpty());
}

void TestHostileFiles::playCommand_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("deletedBeforePlay");
    QTest::addColumn<bool>("plays");

    const auto in = [this](const char *name) { return m_dir + QLatin1Char('/') + QString::fromUtf8(name); };
    QByteArray random(64 * 1024, '\0');
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const QString fifo = in("pipe.wav");
    QFile::remove(fifo);
    if (mkfifo(QFile::encodeName(fifo).constData(), 0644) != 0)
        qFatal("cannot make a FIFO");
    const QString sparse = in("zeros.wav");
    QFile zeros(write(sparse, {}));
    if (!zeros.resize(2LL * 1024 * 1024 * 1024))
        qFatal("cannot make a sparse file");
    const QString videoOnly = Fixtures::videoOnlyMp4();
    if (videoOnly.isEmpty())
        qFatal("cannot make an MP4 without sound");
    const QString folder = in("folder.mp3");
    QDir().mkpath(folder);
    const QString newline = in("two\nlines.mp3");
    QFile::remove(newline);
    QFile::copy(m_good, newline);
    const QString deleted = in("deleted.mp3");
    QFile::remove(deleted);
    QFile::copy(m_good, deleted);

    QTest::newRow("zero bytes") << write(in("empty.mp3"), {}) << false << false;
    QTest::newRow("random bytes named .mp3") << write(in("random.mp3"), random) << false << false;
    QTest::newRow("text named .wav") << write(in("text.wav"), "RIFF? no, a shopping list\n") << false << false;
    QTest::newRow("mp3 cut in half")
        << firstHalf(Fixtures::tone({Format::Mp3}), in("half.mp3")) << false << true;
    QTest::newRow("mp4 cut in half")
        << firstHalf(Fixtures::tone({Format::Mp4Aac}), in("half.mp4")) << false << false;
    QTest::newRow("flac cut in half")
        << firstHalf(Fixtures::tone({Format::Flac}), in("half.flac")) << false << true;
    QTest::newRow("wav claiming a huge length")
        << claimingHugeLength(Fixtures::tone({Format::Wav}), in("huge.wav")) << false << true;
    QTest::newRow("mp4 without sound") << videoOnly << false << false;
    QTest::newRow("folder") << folder << false << false;
    QTest::newRow("fifo") << fifo << false << false;
    QTest::newRow("name with a newline") << newline << false << true;
    QTest::newRow("deleted after choosing") << deleted << true << false;
    QTest::newRow("2 GB of zeros named .wav") << sparse << false << false;
}

// The play command on the file, then the next command on its playlist entry, then a good file
// through the play command.
void TestHostileFiles::playCommand()
{
    QFETCH(QString, path);
    QFETCH(bool, deletedBeforePlay);
    QFETCH(bool, plays);

    Capture capture;
    Form1 form([&] { return std::make_unique<GstEngine>(postToMainThread(), GstEngine::Setup{capture.sinks()}); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseFile(form, path);
    if (deletedBeforePlay)
        QVERIFY(QFile::remove(path));

    StallWatch watch;
    const QString said = play(form);
    qInfo("play: longest gap %lld ms; %s", watch.longestGapMs(), qPrintable(said));
    QVERIFY2(watch.longestGapMs() < StallMs, QByteArray::number(watch.longestGapMs()));
    if (plays) {
        QCOMPARE(said, QStringLiteral("NOW PLAYING "));
        QVERIFY(playing(form, capture));
    } else if (said.startsWith(QStringLiteral("CANNOT PLAY ") + path + QLatin1Char('\n'))) {
        QCOMPARE(capture.seconds(), 0.0);
    } else {
        // Open waits a quarter of a second at most for the file to load; past that it
        // succeeds and loading goes on, and the failure found later only makes reads fail.
        // So a machine too busy to load in that time sees "NOW PLAYING " for a broken file.
        QCOMPARE(said, QStringLiteral("NOW PLAYING "));
        QVERIFY2(watch.longestWallGapMs() >= 240, "the play command claimed a file it had tried");
        qWarning("loading outlasted Open's wait");
        QVERIFY(QTest::qWaitFor([&] { return !form.engine().CurrentPosition(); }, 15000));
        QCOMPARE(capture.seconds(), 0.0);
    }

    // The next command takes the same file from the playlist, with no box to wait on.
    form.List1->setCurrentRow(0);
    watch.restart();
    form.Command4_Click();
    QVERIFY(awaitVerdict(form));
    QTest::qWait(300);
    QVERIFY2(watch.longestGapMs() < StallMs, QByteArray::number(watch.longestGapMs()));

    chooseFile(form, m_good);
    watch.restart();
    QCOMPARE(play(form), QStringLiteral("NOW PLAYING "));
    QVERIFY(watch.longestGapMs() < StallMs);
    QVERIFY(playing(form, capture));
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEVPLAYER   :") + QFileInfo(m_good).fileName());
}

void TestHostileFiles::playCommandWhilePlaying_data()
{
    playCommand_data();
}

// The same files chosen while a good file plays: one that cannot play is said so and the good
// file plays on, heard without a break, under its caption.
void TestHostileFiles::playCommandWhilePlaying()
{
    QFETCH(QString, path);
    QFETCH(bool, deletedBeforePlay);
    QFETCH(bool, plays);
    // Longer than any verdict can take, the engine's give-up after 10 s included.
    const QString playing = Fixtures::tone({Format::Wav, 30.0});

    Capture capture;
    Form1 form([&] { return std::make_unique<GstEngine>(postToMainThread(), GstEngine::Setup{capture.sinks()}); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseFile(form, playing);
    QCOMPARE(play(form), QStringLiteral("NOW PLAYING "));
    QVERIFY(capture.waitForSeconds(0.3));
    const QString caption = form.windowTitle();

    chooseFile(form, path);
    if (deletedBeforePlay)
        QVERIFY(QFile::remove(path));
    StallWatch watch;
    const QString said = play(form);
    QVERIFY2(watch.longestGapMs() < StallMs, QByteArray::number(watch.longestGapMs()));
    if (plays) {
        QCOMPARE(said, QStringLiteral("NOW PLAYING "));
        return;
    }
    QVERIFY2(said.startsWith(QStringLiteral("CANNOT PLAY ") + path + QLatin1Char('\n')), qPrintable(said));
    QCOMPARE(form.windowTitle(), caption);
    const double heard = capture.seconds();
    QVERIFY(capture.waitForSeconds(heard + 0.5));
    QCOMPARE(*form.engine().Duration(), 30.0);
    QCOMPARE(form.engine().State(), PlaybackState::Playing);
}

// GStreamer now and then loses the error of a broken file, and the file then loads for ever.
// A sink that lets no sound through holds loading up the same way: the engine gives up on
// the file after a while, so reads fail instead of showing a file that plays nothing.
void TestHostileFiles::loadingThatNeverEndsFails()
{
    const auto valveSinks = [] {
        GstElement *valve = gst_element_factory_make("valve", nullptr);
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(valve, "drop", TRUE, nullptr);
        GstElement *bin = gst_bin_new(nullptr);
        gst_bin_add_many(GST_BIN(bin), valve, sink, nullptr);
        gst_element_link(valve, sink);
        GstPad *pad = gst_element_get_static_pad(valve, "sink");
        gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
        gst_object_unref(pad);
        return bin;
    };
    GstEngine engine(postToMainThread(), {valveSinks});

    StallWatch watch;
    std::string reason;
    QVERIFY(!openAndWait(engine, QFile::encodeName(m_good).toStdString(), &reason));
    QVERIFY2(reason.find("does not load") != std::string::npos, reason.c_str());
    QVERIFY2(engine.LastError().find("does not load") != std::string::npos, engine.LastError().c_str());
    QCOMPARE(engine.CurrentPosition(), 0.0);
    QVERIFY(!engine.Duration());
    QVERIFY(!engine.Play());
    QVERIFY(watch.longestGapMs() < StallMs);
}

QTEST_MAIN(TestHostileFiles)
#include "test_hostile_files.moc"
