// The volume bar's positions as the linear gain the desktop's media controls see and set.

#include "desktop/mpris_player.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void gainToBar_data();
    void gainToBar();
    void barToGainAndBack();
};

void TestMpris::gainToBar_data()
{
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("bar");
    // 0 dB is the bar's right end; -6.02 dB half the amplitude; -25 dB its left end.
    QTest::newRow("full") << 1.0 << 2500;
    QTest::newRow("half") << 0.5 << 1898;
    QTest::newRow("-25 dB") << std::pow(10.0, -25.0 / 20) << 0;
    QTest::newRow("louder than full") << 2.0 << 2500;
    QTest::newRow("quieter than the bar") << 0.01 << 0;
    QTest::newRow("silence") << 0.0 << 0;
    QTest::newRow("negative") << -1.0 << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 2500;
}

void TestMpris::gainToBar()
{
    QFETCH(double, gain);
    QFETCH(int, bar);
    QCOMPARE(volumeBarValue(gain, 0, 2500), bar);
}

// Every position of the bar reads as a gain that sets the bar to that same position.
void TestMpris::barToGainAndBack()
{
    for (int bar = 0; bar <= 2500; ++bar)
        QCOMPARE(volumeBarValue(volumeGain(bar), 0, 2500), bar);
    QCOMPARE(volumeGain(2500), 1.0);
}

QTEST_GUILESS_MAIN(TestMpris)
#include "test_mpris.moc"
