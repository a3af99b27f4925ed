// Volume, balance and mute: the read-out texts and the engine calls against a fake engine, and
// the sound itself through the real engine, captured and measured.

#include "controls/label.h"
#include "controls/timer.h"
#include "main_window/form1.h"
#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"
#include "support/capture.h"
#include "support/fake_engine.h"
#include "support/fixtures.h"
#include "support/levels.h"

#include <QFile>
#include <QLocale>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>

#include <cmath>

namespace {

// Moves a scroll bar to `value` as the user would, so that its change handler runs once, even
// when the bar already stood there.
void moveTo(QScrollBar *bar, int value)
{
    {
        // QAbstractSlider emits valueChanged on a real change alone, so the bar is first put one
        // step off with its signals blocked: 750 goes to 749, while a bar with minimum 0 asked for
        // 0 goes to 1. The blocker has to end with this inner scope, or the move that follows
        // would be silent too.
        const QSignalBlocker quiet(bar);
        bar->setValue(value == bar->minimum() ? value + 1 : value - 1);
    }
    bar->setValue(value);
}

// An engine whose second mute read fails.
class SecondMuteReadFails : public FakeEngine
{
public:
    // The failure is switched on for the second read alone and off again before returning, so the
    // write that follows still works. The base class is still called in that case, which puts the
    // read in the call list. The using-declaration below keeps the base class's other Mute
    // overloads visible, which this override would otherwise hide.
    std::optional<bool> Mute() override
    {
        if (++m_reads == 2) {
            fail(QStringLiteral("Mute?"));
            const std::optional<bool> none = FakeEngine::Mute();
            succeed(QStringLiteral("Mute?"));
            return none;
        }
        return FakeEngine::Mute();
    }
    using FakeEngine::Mute;

private:
    // Counts from construction and is not reset by clearCalls(), so a mute read made before the
    // click under test would shift which read fails.
    int m_reads = 0;
};

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as around each plain test, so a
// locale set by one row does not reach the next.
class TestSound : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readOut_data();
    void readOut();
    void nothingIsSentWhenTheWindowOpens();
    void handlersRunOnArrowsTrackKeysAndTheEndOfADrag();
    void mute_data();
    void mute();

    void theSoundFollowsTheControls();
};

// The read-outs print fractions in the default locale, so a decimal point is fixed here whatever
// the machine uses. Rows that want a comma set their own locale afterwards, before they build the
// window.
void TestSound::init()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Runs after a failed check too, so a row that stopped halfway under the German locale still has
// it undone.
void TestSound::cleanup()
{
    QLocale::setDefault(QLocale::system());
}

void TestSound::readOut_data()
{
    QTest::addColumn<bool>("volume");
    QTest::addColumn<int>("value");
    // The text on show beforehand is part of the input, because at a balance of exactly 500 or
    // -500 the handler leaves it as it was.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QLocale::Language>("language");
    const auto en = QLocale::English;

    // The percentage is the whole part of the bar's value divided by 25: 24 gives 0, 25 and 49
    // both give 1, and 1262, which is 50.48, gives 50.
    QTest::newRow("volume 0") << true << 0 << "Center" << "Volume 0 %" << en;
    QTest::newRow("volume 24") << true << 24 << "SOUND:OFF" << "Volume 0 %" << en;
    QTest::newRow("volume 25") << true << 25 << "Volume 0 %" << "Volume 1 %" << en;
    QTest::newRow("volume 49") << true << 49 << "" << "Volume 1 %" << en;
    QTest::newRow("volume 1262") << true << 1262 << "SOUND:ON" << "Volume 50 %" << en;
    QTest::newRow("volume 2500") << true << 2500 << "Balance:100 % Left " << "Volume 100 %" << en;

    // Beyond 500 to either side the text shows the distance from the middle divided by 50,
    // fractions kept: 501 gives 10.02 and 750 gives 15. Below 500 it reads "Center". Exactly 500
    // belongs to neither range, hence the pairs of rows that differ just in the text before. The
    // left and right texts also differ in the space before the colon.
    QTest::newRow("balance -5000") << false << -5000 << "Volume 3 %" << "Balance:100 % Left " << en;
    QTest::newRow("balance -501") << false << -501 << "Center" << "Balance:10.02 % Left " << en;
    QTest::newRow("balance -500 from Center") << false << -500 << "Center" << "Center" << en;
    QTest::newRow("balance -500 from the left")
        << false << -500 << "Balance:12 % Left " << "Balance:12 % Left " << en;
    QTest::newRow("balance -499") << false << -499 << "Balance:10.02 % Left " << "Center" << en;
    QTest::newRow("balance 0") << false << 0 << "SOUND:OFF" << "Center" << en;
    QTest::newRow("balance 499") << false << 499 << "Volume 100 %" << "Center" << en;
    QTest::newRow("balance 500 from Center") << false << 500 << "Center" << "Center" << en;
    QTest::newRow("balance 500 from 600")
        << false << 500 << "Balance :12 % Right " << "Balance :12 % Right " << en;
    QTest::newRow("balance 501") << false << 501 << "Center" << "Balance :10.02 % Right " << en;
    QTest::newRow("balance 750") << false << 750 << "SOUND:ON" << "Balance :15 % Right " << en;
    QTest::newRow("balance 5000") << false << 5000 << "Center" << "Balance :100 % Right " << en;

    QTest::newRow("balance -501, decimal comma")
        << false << -501 << "Center" << "Balance:10,02 % Left " << QLocale::German;
    QTest::newRow("balance 2525, decimal comma")
        << false << 2525 << "Center" << "Balance :50,5 % Right " << QLocale::German;
}

// Each change writes the engine and sets the read-out from the text it had before.
void TestSound::readOut()
{
    QFETCH(bool, volume);
    QFETCH(int, value);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QLocale::Language, language);
    QLocale::setDefault(QLocale(language));
    Form1 form(&FakeEngine::make);
    FakeEngine &fake = FakeEngine::of(form);
    // Set after the window is built and before the bar moves, so that a text the handler leaves
    // alone can be told from one it writes.
    form.Label2->setText(before);
    fake.clearCalls();

    moveTo(volume ? form.HScroll2 : form.HScroll1, value);

    QCOMPARE(form.Label2->text(), after);
    const QStringList calls = fake.callsWithoutPositionReads();
    if (volume) {
        // The engine's scale ends at 0 where the bar's ends at 2500, so 1262 on the bar is sent as
        // -1238 and 0 as -2500.
        QCOMPARE(calls, QStringList{QStringLiteral("Volume=%1").arg(value - 2500)});
    } else {
        QCOMPARE(calls.first(), QStringLiteral("Balance=%1").arg(value));
        QCOMPARE(fake.balance, value);
    }
    QCOMPARE(form.Timer3->Interval(), 0);
}

// The volume bar stands at 0 in a new window, which would mean -2500 to the engine. If building or
// showing the window ran the handler, the music would start at its lowest volume.
void TestSound::nothingIsSentWhenTheWindowOpens()
{
    Form1 form(&FakeEngine::make);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(50);
    QVERIFY(form.Label2->text().isEmpty());
    QCOMPARE(form.HScroll2->value(), 0);
    QCOMPARE(form.HScroll1->value(), 0);
    // Matching on the start of the name catches reads such as "Mute?" as well as writes such as
    // "Mute=1".
    for (const QString &call : FakeEngine::of(form).calls())
        QVERIFY2(!call.startsWith(QLatin1String("Volume")) && !call.startsWith(QLatin1String("Balance"))
                     && !call.startsWith(QLatin1String("Mute")),
                 qPrintable(call));
}

// One change per arrow or track click and per key; a drag changes nothing until the thumb is
// let go, then once.
void TestSound::handlersRunOnArrowsTrackKeysAndTheEndOfADrag()
{
    Form1 form(&FakeEngine::make);
    FakeEngine &fake = FakeEngine::of(form);
    fake.clearCalls();
    // From 0 the volume bar goes to 1, then by a page of 10 to 11, then by the key to 12, which
    // the engine gets as -2499, -2489 and -2488. The balance bar's page is a single step, so its
    // three moves give -1, -2 and -3.
    form.HScroll2->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    form.HScroll2->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTest::keyClick(form.HScroll2, Qt::Key_Right);
    form.HScroll1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    form.HScroll1->triggerAction(QAbstractSlider::SliderPageStepSub);
    QTest::keyClick(form.HScroll1, Qt::Key_Left);
    QCOMPARE(fake.callsWithoutPositionReads(),
             (QStringList{"Volume=-2499", "Volume=-2489", "Volume=-2488", "Balance=-1",
                          "Balance=-2", "Balance=-3"}));

    fake.clearCalls();
    // Holding the slider down and moving its position is what a drag does. The value follows on
    // release, so the stop at 600 never reaches the engine and 1250 arrives once, as -1250.
    form.HScroll2->setSliderDown(true);
    form.HScroll2->setSliderPosition(600);
    form.HScroll2->setSliderPosition(1250);
    QVERIFY(fake.callsWithoutPositionReads().isEmpty());
    // Still the text left by the balance steps above, since -3 lies within the middle range.
    QCOMPARE(form.Label2->text(), QStringLiteral("Center"));
    form.HScroll2->setSliderDown(false);
    QCOMPARE(fake.callsWithoutPositionReads(), QStringList{"Volume=-1250"});
    QCOMPARE(form.Label2->text(), QStringLiteral("Volume 50 %"));
}

// The handler reads mute once and, if that says muted or fails, writes 0. Otherwise it reads again
// and, on "not muted" or a failure, writes 1. That is why the call lists hold one read or two. The
// text follows the write that was tried, not its success, so in the last row it says "SOUND:OFF"
// while the engine still sounds.
void TestSound::mute_data()
{
    QTest::addColumn<bool>("mutedBefore");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("secondReadFails");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("mutedAfter");

    QTest::newRow("sounding") << false << "" << false << "SOUND:OFF"
                              << QStringList{"Mute?", "Mute?", "Mute=1"} << true;
    QTest::newRow("muted") << true << "" << false << "SOUND:ON" << QStringList{"Mute?", "Mute=0"}
                           << false;
    QTest::newRow("reads fail, so the first counts as muted")
        << false << "Mute?" << false << "SOUND:ON" << QStringList{"Mute?", "Mute=0"} << false;
    QTest::newRow("second read fails, so it counts as not muted")
        << false << "" << true << "SOUND:OFF" << QStringList{"Mute?", "Mute?", "Mute=1"} << true;
    QTest::newRow("engine unreachable") << true << "Mute?,Mute=" << false << "SOUND:ON"
                                        << QStringList{"Mute?", "Mute=0"} << true;
    QTest::newRow("write fails, the text is still set")
        << false << "Mute=" << false << "SOUND:OFF" << QStringList{"Mute?", "Mute?", "Mute=1"}
        << false;
}

void TestSound::mute()
{
    QFETCH(bool, mutedBefore);
    QFETCH(QString, failing);
    QFETCH(bool, secondReadFails);
    QFETCH(QString, text);
    QFETCH(QStringList, calls);
    QFETCH(bool, mutedAfter);
    Form1 form([&]() -> std::unique_ptr<MediaEngine> {
        if (secondReadFails)
            return std::make_unique<SecondMuteReadFails>();
        return std::make_unique<FakeEngine>();
    });
    FakeEngine &fake = FakeEngine::of(form);
    fake.muted = mutedBefore;
    // Values a mute click has no reason to touch; they are compared again at the end to show that
    // muting does not work by changing volume or balance.
    fake.volume = -700;
    fake.balance = 300;
    for (const QString &operation : failing.split(QLatin1Char(','), Qt::SkipEmptyParts))
        fake.fail(operation);
    form.Label2->setText(QStringLiteral("Volume 72 %"));
    fake.clearCalls();

    QTest::mouseClick(form.Label1, Qt::LeftButton);

    QCOMPARE(form.Label2->text(), text);
    QCOMPARE(fake.callsWithoutPositionReads(), calls);
    QCOMPARE(fake.muted, mutedAfter);
    QCOMPARE(fake.volume, -700);
    QCOMPARE(fake.balance, 300);
}

// The real engine on a steady tone: each setting is heard within 0.1 dB.
void TestSound::theSoundFollowsTheControls()
{
    const QString tone = Fixtures::tone({Fixtures::Format::Wav, 10.0});
    QVERIFY(!tone.isEmpty());
    // Declared before the window so that it is destroyed after it: the engine inside the window
    // delivers its sound here for as long as it lives.
    Capture capture;
    Form1 form([&] { return std::make_unique<GstEngine>(postToMainThread(), GstEngine::Setup{capture.sinks()}); });
    MediaEngine &m = form.engine();
    QVERIFY(openAndWait(m, QFile::encodeName(tone).toStdString()));
    QVERIFY(m.Play());

    const auto levels = [&] {
        // The pause lets a new setting reach the output, and clearing then drops what was captured
        // under the old one. Without both, the average would mix two levels.
        QTest::qWait(100);
        capture.clear();
        capture.waitForSeconds(0.3);
        return capture.levels(0.0);
    };
    // Takes the expected change from the tone's own level in dB, left and right apart, so 0.0
    // means unchanged.
    const auto heard = [&](double left, double right) {
        const Capture::Levels l = levels();
        qInfo("%s: left %.3f dB, right %.3f dB", qPrintable(form.Label2->text()), l.left - ToneDb,
              l.right - ToneDb);
        return std::abs(l.left - ToneDb - left) <= 0.1 && std::abs(l.right - ToneDb - right) <= 0.1;
    };

    // Until a bar is moved the engine keeps its own full volume.
    QVERIFY(heard(0.0, 0.0));
    form.HScroll2->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(form.Label2->text(), QStringLiteral("Volume 100 %"));
    QVERIFY(heard(0.0, 0.0));
    // The engine's volume counts in hundredths of a dB: the bar's 0 is sent as -2500 and heard as
    // 25 dB down.
    form.HScroll2->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(form.Label2->text(), QStringLiteral("Volume 0 %"));
    QVERIFY(heard(-25.0, -25.0));
    // Back to full volume, so that the balance checks below measure balance alone.
    form.HScroll2->triggerAction(QAbstractSlider::SliderToMaximum);

    // Balance lowers the far side and leaves the near one as it is: -5000 takes 50 dB off the
    // right channel.
    form.HScroll1->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(form.Label2->text(), QStringLiteral("Balance:100 % Left "));
    QVERIFY(heard(0.0, -50.0));
    form.HScroll1->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(form.Label2->text(), QStringLiteral("Balance :100 % Right "));
    QVERIFY(heard(-50.0, 0.0));

    // Muted, the bars still change the text and the settings, but nothing is heard.
    QTest::mouseClick(form.Label1, Qt::LeftButton);
    QCOMPARE(form.Label2->text(), QStringLiteral("SOUND:OFF"));
    // Called for its effect, a fresh capture made after the click; the levels themselves are not
    // needed to test for silence.
    levels();
    QVERIFY(capture.silent());
    moveTo(form.HScroll2, 2000);
    QCOMPARE(form.Label2->text(), QStringLiteral("Volume 80 %"));
    levels();
    QVERIFY(capture.silent());
    moveTo(form.HScroll1, 750);
    QCOMPARE(form.Label2->text(), QStringLiteral("Balance :15 % Right "));
    levels();
    QVERIFY(capture.silent());

    QTest::mouseClick(form.Label1, Qt::LeftButton);
    QCOMPARE(form.Label2->text(), QStringLiteral("SOUND:ON"));
    // Both settings made while muted now apply together: volume 2000 is sent as -500, 5 dB down on
    // both sides, and balance 750 takes a further 7.5 dB off the left.
    QVERIFY(heard(-5.0 - 7.5, -5.0));
}

QTEST_MAIN(TestSound)
#include "test_sound.moc"
