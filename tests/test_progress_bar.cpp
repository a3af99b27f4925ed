// The segmented progress bar draws its blocks itself, looking exactly as a style sheet drew them.

#include "controls/progress_bar.h"

#include <QImage>
#include <QScreen>
#include <QTest>

class TestProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void blocksLookAsStyledBlocks_data();
    void blocksLookAsStyledBlocks();
    void onlyChangedBlocksAreRepainted();
};

void TestProgressBar::blocksLookAsStyledBlocks_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<QSize>("size");
    // The sizes of the level bars of the main window and the visualizer.
    QTest::newRow("main window, short") << Qt::Vertical << QSize(17, 41);
    QTest::newRow("main window, middle") << Qt::Vertical << QSize(17, 57);
    QTest::newRow("main window, tall") << Qt::Vertical << QSize(17, 73);
    QTest::newRow("visualizer, upright") << Qt::Vertical << QSize(17, 161);
    QTest::newRow("visualizer, lying") << Qt::Horizontal << QSize(137, 17);
    QTest::newRow("visualizer, short lying") << Qt::Horizontal << QSize(49, 17);
}

// Pixel for pixel what Qt's style sheet draws for blocks of 6 pixels with a 1-pixel margin in a
// grey frame, at every value.
void TestProgressBar::blocksLookAsStyledBlocks()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(QSize, size);
    QProgressBar styled;
    styled.setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #808080; background: white; }"
                       "QProgressBar::chunk { background: #000080; margin: 1px; %1: 6px; }")
            .arg(orientation == Qt::Vertical ? QLatin1String("height") : QLatin1String("width")));
    ProgressBar drawn;
    drawn.setSegmented(true);
    for (QProgressBar *bar : {&styled, static_cast<QProgressBar *>(&drawn)}) {
        bar->setOrientation(orientation);
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->resize(size);
    }
    for (int value = 0; value <= 100; ++value) {
        styled.setValue(value);
        QVERIFY(drawn.setFloatValue(value + 0.5f * (value < 100)));
        const QImage expected = styled.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage actual = drawn.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("differs at value %1").arg(value)));
    }
}

// The bar repaints only when a block comes or goes, and then only the blocks between: what
// the window shows is still the whole bar at its value, as the level bars' cycle moves it.
void TestProgressBar::onlyChangedBlocksAreRepainted()
{
    QWidget window;
    ProgressBar bar(&window);
    bar.setSegmented(true);
    bar.setOrientation(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setTextVisible(false);
    bar.setGeometry(10, 10, 17, 57);
    window.resize(40, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    bar.installEventFilter(&counter);
    auto onScreen = [&] {
        return window.screen()->grabWindow(window.winId(), 10, 10, 17, 57).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };

    const float values[] = {0, 50, 0, 50, 90, 40, 90, 20, 70, 100, 30, 80, 10, 60, 0, 99.5f, 1};
    for (const float value : values) {
        QVERIFY(bar.setFloatValue(value));
        QTest::qWait(0);
        QCOMPARE(onScreen(), bar.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // 10 and 11 fill the same first block: nothing to repaint.
    QVERIFY(bar.setFloatValue(10));
    QTest::qWait(0);
    const int paints = counter.paints;
    QVERIFY(bar.setFloatValue(11));
    QTest::qWait(0);
    QCOMPARE(counter.paints, paints);
}

QTEST_MAIN(TestProgressBar)
#include "test_progress_bar.moc"
