// The transport and the position display on the real GStreamer engine, with real files: what
// the user sees and hears through the buttons, the slider and the dialogs.

#include "controls/progress_bar.h"
#include "controls/timer.h"
#include "controls/units.h"
#include "main_window/form1.h"
#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"
#include "support/capture.h"
#include "support/chosen_file.h"
#include "support/fixtures.h"
#include "support/levels.h"
#include "support/modal_closer.h"
#include "support/slider_thumb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using Fixtures::Format;

namespace {

// A copy of a fixture under a name of our choice, in a folder of its own (never the current one).
QString copyAs(const QString &fixture, const QString &folder, const QString &name)
{
    const QString dir = Fixtures::folder() + QLatin1Char('/') + folder;
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QFile::remove(path);
    return QFile::copy(fixture, path) ? path : QString();
}

// Timer1's ticks over a second, once what came before has settled.
int ticksInASecond(Form1 &form)
{
    QTest::qWait(1200);
    QSignalSpy ticks(form.Timer1, &Timer::tick);
    QTest::qWait(1000);
    return ticks.count();
}

// Timer1's ticks over a second, playing, at which the position had moved since the tick
// before. The test's sink never reports more than the sound it has taken: on a busy machine
// its position may stand a while, and the window rightly ticks on until it moves again.
int movingTicksInASecond(Form1 &form)
{
    QTest::qWait(1200);
    int moving = 0;
    std::optional<double> last;
    const QMetaObject::Connection counting = QObject::connect(form.Timer1, &Timer::tick, &form, [&] {
        const std::optional<double> position = form.engine().CurrentPosition();
        moving += position != last;
        last = position;
    });
    QTest::qWait(1000);
    QObject::disconnect(counting);
    return moving;
}

} // namespace

class TestPlayback : public QObject
{
    Q_OBJECT

private:
    // The main window, shown, on a real engine that plays into a real-time capture.
    struct Player
    {
        Player()
            : form([this] { return std::make_unique<GstEngine>(postToMainThread(), GstEngine::Setup{capture.sinks()}); })
        {
            form.show();
        }
        double position() { return form.engine().CurrentPosition().value_or(-1); }

        Capture capture;
        Form1 form;
    };

    // Chooses and plays path, then lets it play past seconds.
    static bool playPast(Player &player, const QString &path, double seconds)
    {
        chooseThroughDialog(player.form, path);
        playAndAnswer(player.form);
        return QTest::qWaitFor([&] { return player.position() > seconds; });
    }

    QString m_song;   // 5 s, blank and non-ASCII letter in its name
    QString m_short;  // 2 s, another folder
    QString m_empty;  // no sound in it at all

private slots:
    void initTestCase();
    void playShowsAndFollowsThePosition();
    void pauseHoldsAndSliderClickSeeks();
    void stopFreezesTheBarsWhileTheDisplayFollows();
    void failedPlayChangesNothing_data();
    void failedPlayChangesNothing();
    void nextPlaysTheEntryFromItsFolder();
    void lengthLearntWhilePlaying();
    void stillWindowsSleepYetFollowASeek();
    void tickCostWhilePlaying();
};

void TestPlayback::initTestCase()
{
    m_song = copyAs(Fixtures::tone({Format::Wav, 5.0}), QStringLiteral("songs"),
                    QStringLiteral("Lied am Fluß.wav"));
    m_short = copyAs(Fixtures::tone({Format::Mp3, 2.0, 440.0}), QStringLiteral("more"),
                     QStringLiteral("short.mp3"));
    // Nothing to decode in it, whatever its name says.
    m_empty = Fixtures::folder() + QStringLiteral("/silence.mp3");
    QFile empty(m_empty);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    QVERIFY(!m_song.isEmpty() && !m_short.isEmpty());
}

void TestPlayback::playShowsAndFollowsThePosition()
{
    Player player;
    Form1 &form = player.form;
    chooseThroughDialog(form, m_song);
    // A cancelled dialog afterwards changes neither the playlist nor what plays.
    {
        ModalCloser cancel;
        form.Command1_Click();
    }
    QCOMPARE(form.List1->count(), 1);

    const QList<ModalCloser::Box> boxes = playAndAnswer(form);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("NOW PLAYING "));
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEVPLAYER   :Lied am Fluß.wav"));
    QCOMPARE(form.Slider1->maximum(), 5);
    QCOMPARE(form.Timer1->Interval(), 5);
    QVERIFY(form.Timer2->Enabled());

    // Read the engine, let one tick pass, read it again: the display shows what lies between.
    // (Ticks come only when the display can change, about twice a second.)
    QSignalSpy ticks(form.Timer1, &Timer::tick);
    int checks = 0;
    while (player.position() < 4.5) {
        const double before = player.position();
        QVERIFY(ticks.wait(1000));
        const double after = player.position();
        const int slider = form.Slider1->value();
        QVERIFY2(slider >= *roundHalfEven(before) && slider <= *roundHalfEven(after),
                 qPrintable(QStringLiteral("%1 not within %2..%3").arg(slider).arg(before).arg(after)));
        QCOMPARE(form.Slider1->toolTip(), QString::number(slider));
        QVERIFY(form.ProgressBar1->floatValue() >= float(before));
        QVERIFY(form.ProgressBar1->floatValue() <= float(after));
        QTest::qWait(100);
        ++checks;
    }
    QVERIFY(checks > 5);
    QVERIFY(player.capture.seconds() > 2.5);
    QVERIFY(!player.capture.silent());
}

void TestPlayback::pauseHoldsAndSliderClickSeeks()
{
    Player player;
    Form1 &form = player.form;
    QVERIFY(playPast(player, m_song, 0.5));

    form.Command3_Click();
    QTest::qWait(100);
    const double held = player.position();
    const double heard = player.capture.seconds();
    QTest::qWait(400);
    QCOMPARE(player.position(), held);
    QCOMPARE(player.capture.seconds(), heard);
    QCOMPARE(form.Slider1->value(), *roundHalfEven(held));
    QVERIFY(form.Timer1->Enabled() && form.Timer2->Enabled());

    // A click that puts the thumb at 2 moves the engine to 2 s; the display follows.
    QTest::mouseClick(form.Slider1, Qt::MiddleButton, {}, thumbCentre(form.Slider1, 2));
    QTRY_COMPARE(player.position(), 2.0);
    // The tooltip changes on a tick, which sets the bar from the engine too.
    QTRY_COMPARE(form.Slider1->toolTip(), QStringLiteral("2"));
    QCOMPARE(form.Slider1->value(), 2);
    QCOMPARE(form.ProgressBar1->floatValue(), 2.0f);
}

void TestPlayback::stopFreezesTheBarsWhileTheDisplayFollows()
{
    Player player;
    Form1 &form = player.form;
    QVERIFY(playPast(player, m_song, 1.2));
    QVERIFY(form.Slider1->value() >= 1);

    form.Command6_Click();
    const QList<int> bars = levelBars(form);
    const double heard = player.capture.seconds();
    QVERIFY(!form.Timer2->Enabled());
    QVERIFY(form.Timer1->Enabled());
    // The stopped engine stands at the start, and so does the thumb; the bars stay where they were.
    QTRY_COMPARE(form.Slider1->value(), 0);
    QTest::qWait(300);
    QCOMPARE(levelBars(form), bars);
    QVERIFY(player.capture.seconds() - heard < 0.1);

    // Seeking after the stop: the display still follows the engine.
    QTest::mouseClick(form.Slider1, Qt::MiddleButton, {}, thumbCentre(form.Slider1, 3));
    QTRY_COMPARE(player.position(), 3.0);
    QTRY_COMPARE(form.Slider1->value(), 3);
    QCOMPARE(levelBars(form), bars);
}

void TestPlayback::failedPlayChangesNothing_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("nothing chosen yet") << "nothing";
    QTest::newRow("the file is gone") << "gone";
    QTest::newRow("nothing to decode, while a song plays") << "empty";
}

void TestPlayback::failedPlayChangesNothing()
{
    QFETCH(QString, kind);

    Player player;
    Form1 &form = player.form;
    QString path;
    if (kind == QLatin1String("gone")) {
        path = copyAs(m_song, QStringLiteral("gone"), QStringLiteral("gone.wav"));
        chooseThroughDialog(form, path);
        QVERIFY(QFile::remove(path));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(playPast(player, m_song, 0.3));
        path = m_empty;
        chooseThroughDialog(form, path);
    }
    const bool playing = kind == QLatin1String("empty");
    const QString caption = form.windowTitle();
    const int maximum = form.Slider1->maximum();
    const int slider = form.Slider1->value();
    const int interval = form.Timer1->Interval();
    const bool bars = form.Timer2->Enabled();
    const QList<int> barValues = levelBars(form);
    const double heard = player.capture.seconds();

    const QList<ModalCloser::Box> boxes = playAndAnswer(form);

    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QStringLiteral("Player"));
    const QStringList lines = boxes[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], "CANNOT PLAY " + path);
    QVERIFY(!lines[1].isEmpty());
    QCOMPARE(form.windowTitle(), caption);
    QCOMPARE(form.Slider1->maximum(), maximum);
    QCOMPARE(form.Timer1->Interval(), interval);
    QCOMPARE(form.Timer2->Enabled(), bars);
    if (playing) {
        // The song that was playing goes on.
        QVERIFY(player.capture.seconds() > heard + 0.2);
        QCOMPARE(form.engine().Duration().value_or(0), 5.0);
    } else {
        QCOMPARE(form.Slider1->value(), slider);
        QCOMPARE(levelBars(form), barValues);
        QCOMPARE(player.capture.seconds(), 0.0);
    }
}

void TestPlayback::nextPlaysTheEntryFromItsFolder()
{
    Player player;
    Form1 &form = player.form;
    chooseThroughDialog(form, m_song);
    chooseThroughDialog(form, m_short);
    QCOMPARE(form.List1->item(1)->text(), QStringLiteral("short.mp3"));

    ModalCloser closer;
    form.List1->setCurrentRow(1);
    form.Command4_Click();
    QVERIFY(awaitVerdict(form));
    QTRY_VERIFY(qAbs(form.engine().Duration().value_or(0) - 2.0) < 0.1);
    QVERIFY(player.capture.waitForSeconds(0.3));

    player.capture.clear();
    form.List1->setCurrentRow(0);
    form.Command4_Click();
    QVERIFY(awaitVerdict(form));
    QTRY_COMPARE(form.engine().Duration().value_or(0), 5.0);
    QVERIFY(player.capture.waitForSeconds(0.3));
    QVERIFY(!player.capture.silent());

    // Next shows no box and starts no timer; the caption and the slider
    // describe the file it plays.
    QVERIFY(closer.boxes.isEmpty());
    QCOMPARE(form.windowTitle(), "ZEVPLAYER   :" + form.List1->item(0)->text());
    QCOMPARE(form.Slider1->maximum(), 5);
    QVERIFY(!form.Timer2->Enabled());
}

// An MP3 without a length header tells its length only after it has played a while, when the
// play command's steps have long run: the slider and Timer1 take it then, and a click near the
// slider's end seeks near the file's end.
void TestPlayback::lengthLearntWhilePlaying()
{
    const QString late = Fixtures::tone({Fixtures::Format::Mp3NoLengthHeader, 40.0});
    QVERIFY(!late.isEmpty());
    Player player;
    Form1 &form = player.form;
    chooseThroughDialog(form, late);
    {
        ModalCloser closer;
        form.Command2_Click();
        QVERIFY(awaitVerdict(form));
        QCOMPARE(closer.boxes.size(), 1);
        QCOMPARE(closer.boxes[0].text, QStringLiteral("NOW PLAYING "));
    }
    // GStreamer estimates the length from the frames it has seen: within a second.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(form.Slider1->maximum() - 40) <= 1, 5000);
    QCOMPARE(form.Timer1->Interval(), form.Slider1->maximum());

    QTest::mouseClick(form.Slider1, Qt::MiddleButton, {}, thumbCentre(form.Slider1, 38));
    QTRY_VERIFY(std::abs(player.position() - 38.0) < 0.5);
    QVERIFY(player.capture.waitForSeconds(player.capture.seconds() + 0.5));
    QVERIFY(player.position() > 38.0);
}

// An idle, a paused and a stopped window let the process sleep: Timer1 keeps its interval
// and stays enabled, but ticks only when its tick could show something new. A seek made
// meanwhile shows at the very next tick, as it would if every tick came.
void TestPlayback::stillWindowsSleepYetFollowASeek()
{
    Player player;
    Form1 &form = player.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(ticksInASecond(form) <= 2);
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Interval(), 10);

    // Playing, a tick comes only when the thumb or the bar can move, about twice a second.
    QVERIFY(playPast(player, m_song, 0.3));
    QVERIFY(movingTicksInASecond(form) <= 20);
    QCOMPARE(form.Timer1->Interval(), 5);

    // What the first tick after a click on the slider shows.
    struct Shown { int slider; QString tip; float bar; };
    QList<Shown> shown;
    connect(form.Timer1, &Timer::tick, &form, [&] {
        shown.append({form.Slider1->value(), form.Slider1->toolTip(), form.ProgressBar1->floatValue()});
    });
    auto seekShowsAtTheNextTick = [&](int seconds) {
        shown.clear();
        QTest::mouseClick(form.Slider1, Qt::MiddleButton, {}, thumbCentre(form.Slider1, seconds));
        QTRY_VERIFY(!shown.isEmpty());
        QCOMPARE(shown[0].slider, seconds);
        QCOMPARE(shown[0].tip, QString::number(seconds));
        QCOMPARE(shown[0].bar, float(seconds));
    };

    // The engine pauses on its own thread: the count starts once it has.
    form.Command3_Click();
    QTRY_COMPARE(form.playback(), Form1::Playback::Paused);
    QVERIFY(ticksInASecond(form) <= 2);
    seekShowsAtTheNextTick(2);
    QVERIFY(ticksInASecond(form) <= 2);
    QCOMPARE(player.position(), 2.0);

    form.Command6_Click();
    QTRY_COMPARE(form.playback(), Form1::Playback::Stopped);
    QVERIFY(ticksInASecond(form) <= 2);
    QCOMPARE(form.Slider1->value(), 0);
    seekShowsAtTheNextTick(3);
    QVERIFY(ticksInASecond(form) <= 2);
}

// Timer1 ticks a hundred times a second for as long as the program runs: what one tick costs.
void TestPlayback::tickCostWhilePlaying()
{
    Player player;
    QVERIFY(playPast(player, m_song, 0.3));
    player.form.Timer1->setEnabled(false);
    constexpr int ticks = 20000;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < ticks; ++i)
        player.form.Timer1_Timer();
    qInfo("one Timer1 tick while playing: %.1f microseconds", clock.nsecsElapsed() / 1000.0 / ticks);
}

QTEST_MAIN(TestPlayback)
#include "test_playback.moc"
