// Music on storage that is slow to answer, or never answers, through the real main window and
// the real GStreamer engine: the window keeps answering, the file playing is heard on without a
// break, and each file gets the truth in the end.

#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "main_window/form1.h"
#include "support/capture.h"
#include "support/chosen_file.h"
#include "support/engine_helpers.h"
#include "support/fixtures.h"
#include "support/modal_closer.h"
#include "support/slow_storage.h"
#include "support/stall_watch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using Fixtures::Format;

namespace {

// The longest the event loop may be held up while a file loads.
constexpr qint64 AnswerMs = 100;

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSlowStorage : public QObject
{
    Q_OBJECT

private slots:
    void slowAndDeadFilesNeverHoldTheWindow();
};

// A good file plays from local storage; then, in turn, a good MP3 whose first read takes 3 s,
// random bytes on the same slow storage, and a file whose reads never return.
void TestSlowStorage::slowAndDeadFilesNeverHoldTheWindow()
{
    SlowStorage storage;
    QVERIFY2(storage.isMounted(), "the test file system did not mount");
    const QString slowGood = storage.add(QStringLiteral("slow-good.mp3"),
                                         contentOf(Fixtures::tone({Format::Mp3, 40.0})));
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QString slowNoise = storage.add(QStringLiteral("slow-noise.mp3"), noise);
    const QString dead = storage.add(QStringLiteral("dead-good.mp3"), contentOf(Fixtures::tone({Format::Mp3})));
    QVERIFY(!slowGood.isEmpty() && !slowNoise.isEmpty() && !dead.isEmpty());

    Capture capture;
    Form1 form([&] { return std::make_unique<GstEngine>(postToMainThread(), GstEngine::Setup{capture.sinks()}); });
    // The engine ends only once storage lets go of its reads: let go before the window goes.
    const auto letGo = qScopeGuard([&] { storage.release(); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCloser closer(50);
    chooseFile(form, Fixtures::tone({Format::Wav, 30.0}));
    form.Command2_Click();
    QVERIFY(awaitVerdict(form));
    QVERIFY(capture.waitForSeconds(0.5));

    // Each file is tried while the one before plays on: every second of the wait is heard.
    const auto tryFile = [&](const QString &path, int timeoutMs) {
        closer.boxes.clear();
        chooseFile(form, path);
        const double heardBefore = capture.seconds();
        QElapsedTimer clock;
        clock.start();
        StallWatch watch;
        form.Command2_Click();
        const bool answered = QTest::qWaitFor([&] { return !form.awaitsEngine(); }, timeoutMs);
        const double waited = clock.elapsed() / 1000.0;
        const double heard = capture.seconds() - heardBefore;
        qInfo("%s: answered after %.1f s, heard %.2f s meanwhile, longest gap %lld ms",
              qPrintable(QFileInfo(path).fileName()), waited, heard, watch.longestGapMs());
        return answered && watch.longestGapMs() < AnswerMs && heard > waited - 0.3;
    };

    QVERIFY(tryFile(slowGood, 10000));
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].text, QStringLiteral("NOW PLAYING "));
    QVERIFY(std::abs(*form.engine().Duration() - 40.0) < 0.2);

    QVERIFY(tryFile(slowNoise, 10000));
    QCOMPARE(closer.boxes.size(), 1);
    QVERIFY2(closer.boxes[0].text.startsWith(QStringLiteral("CANNOT PLAY ") + slowNoise), qPrintable(closer.boxes[0].text));

    QVERIFY(tryFile(dead, 15000));
    QCOMPARE(closer.boxes.size(), 1);
    QVERIFY2(closer.boxes[0].text.contains(QStringLiteral("10 seconds")), qPrintable(closer.boxes[0].text));
    QVERIFY(std::abs(*form.engine().Duration() - 40.0) < 0.2);
    QCOMPARE(form.engine().State(), PlaybackState::Playing);
}

QTEST_MAIN(TestSlowStorage)
#include "test_slow_storage.moc"
