// The position display, seeking and the level bars against an engine that fails on demand.

#include "controls/progress_bar.h"
#include "controls/timer.h"
#include "main_window/form1.h"
#include "support/engine_helpers.h"
#include "support/fake_engine.h"
#include "support/modal_closer.h"
#include "support/slider_thumb.h"

#include <QApplication>
#include <QSlider>
#include <QWheelEvent>
#include <QTest>

namespace {

QList<int> levelBarsLeftToRight(const Form1 &form)
{
    return {form.ProgressBar4->value(), form.ProgressBar2->value(), form.ProgressBar6->value(),
            form.ProgressBar5->value(), form.ProgressBar3->value()};
}

const QList<int> firstPattern = {20, 0, 40, 30, 10};
const QList<int> secondPattern = {70, 50, 90, 80, 60};

// Shows the window with a slider of 0 to 100 whose thumb has followed the engine to seconds;
// the engine's record starts afresh.
bool showFollowing(Form1 &form, int seconds)
{
    form.show();
    form.Slider1->setMaximum(100);
    FakeEngine &fake = FakeEngine::of(form);
    fake.position = seconds;
    const bool followed = QTest::qWaitForWindowExposed(&form)
                          && QTest::qWaitFor([&] { return form.Slider1->value() == seconds; });
    fake.clearCalls();
    return followed;
}

} // namespace

class TestPosition : public QObject
{
    Q_OBJECT

private slots:
    void tick_data();
    void tick();
    void seekOnClickAndRelease_data();
    void seekOnClickAndRelease();
    void heldThumbIsNotMovedByTicks();
    void failedSeekLeavesThePosition();
    void levelBarsAlternate();
    void levelBarsFreezeAtStopAndGoOnAtPlay();
};

void TestPosition::tick_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<int>("slider");
    QTest::addColumn<float>("bar");

    // Before: the slider stands at 7 and ProgressBar1 at 99.5.
    QTest::newRow("before play") << 0.0 << 10 << false << 0 << 0.0f;
    QTest::newRow("2.5 to even") << 2.5 << 10 << false << 2 << 2.5f;
    QTest::newRow("3.5 to even") << 3.5 << 10 << false << 4 << 3.5f;
    QTest::newRow("215.5 to even, bar refuses") << 215.5 << 300 << false << 216 << 99.5f;
    QTest::newRow("216.5 to even, bar refuses") << 216.5 << 300 << false << 216 << 99.5f;
    QTest::newRow("bar full at 100") << 100.0 << 300 << false << 100 << 100.0f;
    QTest::newRow("above the slider's maximum") << 12.25 << 10 << false << 7 << 12.25f;
    QTest::newRow("position unreadable") << 3.0 << 10 << true << 7 << 99.5f;
}

void TestPosition::tick()
{
    QFETCH(double, position);
    QFETCH(int, maximum);
    QFETCH(bool, readFails);
    QFETCH(int, slider);
    QFETCH(float, bar);

    Form1 form(&FakeEngine::make);
    form.Timer1->setEnabled(false);
    form.Slider1->setMaximum(maximum);
    form.Slider1->setValue(7);
    form.ProgressBar1->setFloatValue(99.5f);
    FakeEngine &fake = FakeEngine::of(form);
    fake.position = position;
    if (readFails)
        fake.fail(QStringLiteral("CurrentPosition?"));

    form.Timer1_Timer();

    QCOMPARE(fake.calls(), (QStringList{"CurrentPosition?", "CurrentPosition?"}));
    QCOMPARE(form.Slider1->value(), slider);
    // The tooltip is read back from the slider, so it tells where the thumb is.
    QCOMPARE(form.Slider1->toolTip(), QString::number(slider));
    QCOMPARE(form.ProgressBar1->floatValue(), bar);
}

void TestPosition::seekOnClickAndRelease_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("rightOfThumb");

    // The left button steps a page towards the pointer; the middle one sets the thumb there.
    QTest::newRow("left click right of the thumb") << Qt::LeftButton << true;
    QTest::newRow("left click left of the thumb") << Qt::LeftButton << false;
    QTest::newRow("middle click") << Qt::MiddleButton << true;
    // No button: the wheel, turned up (rightwards) or down, seeks the same way.
    QTest::newRow("wheel up") << Qt::NoButton << true;
    QTest::newRow("wheel down") << Qt::NoButton << false;
}

void TestPosition::seekOnClickAndRelease()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, rightOfThumb);

    Form1 form(&FakeEngine::make);
    QVERIFY(showFollowing(form, 40));
    FakeEngine &fake = FakeEngine::of(form);

    const QPoint thumb = thumbCentre(form.Slider1, form.Slider1->value());
    const QPoint at(rightOfThumb ? form.Slider1->width() * 9 / 10 : form.Slider1->width() / 10, thumb.y());
    if (button == Qt::NoButton) {
        QWheelEvent wheel(thumb, form.Slider1->mapToGlobal(thumb), {}, {0, rightOfThumb ? 120 : -120},
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form.Slider1, &wheel);
    } else {
        QTest::mouseClick(form.Slider1, button, {}, at);
    }

    // The seek writes the slider's value at the click; the ticks then follow the engine there.
    QTRY_VERIFY(!fake.callsWithoutPositionReads().isEmpty());
    const int clicked = fake.position;
    QVERIFY(rightOfThumb ? clicked > 40 : clicked < 40);
    QCOMPARE(fake.callsWithoutPositionReads(), QStringList{"CurrentPosition=" + QString::number(clicked)});
    // The tooltip changes on a tick, which also reads the engine: once it names the clicked
    // place, a tick has followed the engine and the thumb has stayed there.
    QTRY_COMPARE(form.Slider1->toolTip(), QString::number(clicked));
    QCOMPARE(form.Slider1->value(), clicked);
}

void TestPosition::heldThumbIsNotMovedByTicks()
{
    Form1 form(&FakeEngine::make);
    QVERIFY(showFollowing(form, 10));
    FakeEngine &fake = FakeEngine::of(form);

    // Grab the thumb and drag it to the right; the engine still reports 10 s meanwhile.
    const QPoint grab = thumbCentre(form.Slider1, form.Slider1->value());
    QTest::mousePress(form.Slider1, Qt::LeftButton, {}, grab);
    QTest::mouseMove(form.Slider1, grab + QPoint(form.Slider1->width() / 2, 0));
    QVERIFY(form.Slider1->isSliderDown());
    const int dragged = form.Slider1->value();
    QVERIFY(dragged > 10);
    QTest::qWait(60);
    QCOMPARE(form.Slider1->value(), dragged);
    QVERIFY(fake.callsWithoutPositionReads().isEmpty());

    QTest::mouseRelease(form.Slider1, Qt::LeftButton, {}, grab + QPoint(form.Slider1->width() / 2, 0));
    QTRY_COMPARE(fake.callsWithoutPositionReads(), QStringList{"CurrentPosition=" + QString::number(dragged)});
    QCOMPARE(fake.position, double(dragged));
}

void TestPosition::failedSeekLeavesThePosition()
{
    Form1 form(&FakeEngine::make);
    form.Timer1->setEnabled(false);
    form.Slider1->setValue(8);
    FakeEngine &fake = FakeEngine::of(form);
    fake.position = 3;
    fake.fail(QStringLiteral("CurrentPosition="));

    form.Slider1_Click();

    QCOMPARE(fake.calls(), QStringList{"CurrentPosition=8"});
    QCOMPARE(fake.position, 3.0);
    QCOMPARE(form.Slider1->value(), 8);
}

void TestPosition::levelBarsAlternate()
{
    Form1 form(&FakeEngine::make);
    form.Timer2->setEnabled(false);
    QCOMPARE(levelBarsLeftToRight(form), (QList<int>{0, 0, 0, 0, 0}));

    for (int tick = 1; tick <= 5; ++tick) {
        form.Timer2_Timer();
        QCOMPARE(levelBarsLeftToRight(form), tick % 2 ? firstPattern : secondPattern);
    }
    // The bar timer never touches the engine.
    QVERIFY(!form.hasEngine() || FakeEngine::of(form).callsWithoutPositionReads().isEmpty());
}

void TestPosition::levelBarsFreezeAtStopAndGoOnAtPlay()
{
    Form1 form(&FakeEngine::make);
    form.show();
    QVERIFY(!form.Timer2->Enabled());
    int ticks = 0;
    connect(form.Timer2, &Timer::tick, [&] { ++ticks; });
    auto expected = [&] { return ticks % 2 ? firstPattern : secondPattern; };

    // Play, let the bars run an odd number of ticks, stop.
    {
        ModalCloser closer;
        form.Command2_Click();
        QVERIFY(awaitVerdict(form));
    }
    QTRY_VERIFY(ticks >= 1 && ticks % 2 == 1);
    form.Command6_Click();
    const QList<int> frozen = levelBarsLeftToRight(form);
    QCOMPARE(frozen, expected());
    QTest::qWait(250);
    QCOMPARE(levelBarsLeftToRight(form), frozen);

    // A new play goes on with the pattern that comes next: the counter is not reset.
    const int ticksBefore = ticks;
    {
        ModalCloser closer;
        form.Command2_Click();
        QVERIFY(awaitVerdict(form));
    }
    QTRY_VERIFY(ticks > ticksBefore);
    form.Command6_Click();
    QCOMPARE(levelBarsLeftToRight(form), expected());
}

QTEST_MAIN(TestPosition)
#include "test_position.moc"
