// The segmented progress bar draws its blocks itself, looking exactly as a style sheet drew them.

#include "controls/progress_bar.h"

#include <QImage>
#include <QTest>

class TestProgressBar : public QObject
{
    Q_OBJECT

private slots:
    void blocksLookAsStyledBlocks_data();
    void blocksLookAsStyledBlocks();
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

QTEST_MAIN(TestProgressBar)
#include "test_progress_bar.moc"
