// What the user sees of the windows, measured on screenshots of the real widgets: texts shown
// whole and readable on every skin, the position bar following its value, outlines of even
// thickness. CTest runs this program at scale 1 and again at scale 2.
#include "companions/form3.h"
#include "companions/form4.h"
#include "controls/label.h"
#include "controls/progress_bar.h"
#include "controls/shape.h"
#include "controls/surface.h"
#include "controls/timer.h"
#include "main_window/form1.h"
#include "support/chosen_file.h"
#include "support/engines.h"
#include "support/fixtures.h"
#include "support/modal_closer.h"

#include <QAction>
#include <QRadioButton>
#include <QScrollBar>
#include <QScreen>
#include <QTest>

#include <cmath>

namespace {

// A window as drawn, one image pixel to one device pixel.
QImage screenshot(QWidget *window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What the screen shows now of a window: what it last painted, not a fresh drawing. The
// platform gives it at one pixel to a logical pixel.
QImage onScreen(QWidget *window)
{
    QCoreApplication::processEvents();
    return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// A control's box on an image of its window, in the image's pixels.
QRect deviceBox(QWidget *control, const QRect &logical, qreal ratio = 0)
{
    if (ratio == 0)
        ratio = control->devicePixelRatioF();
    const QPoint at = control->mapTo(control->window(), logical.topLeft());
    return QRectF(QPointF(at) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect();
}

double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lowest contrast between a control's text colour and the pixels its text covers: a
// screenshot with the text and one without it tell which pixels the text takes.
double textContrast(QWidget *control, const std::function<void(const QString &)> &setText,
                    const QString &text)
{
    // A blank keeps the plate that a label shows only behind text.
    setText(QStringLiteral(" "));
    const QImage without = screenshot(control->window());
    setText(text);
    const QImage with = screenshot(control->window());
    const QRgb ink = control->palette().color(control->foregroundRole()).rgb();
    const QRect box = deviceBox(control, control->rect()) & with.rect();
    double lowest = 1e9;
    int covered = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ++covered;
                lowest = std::min(lowest, contrast(ink, without.pixel(x, y)));
            }
    return covered > 0 ? lowest : 0;
}

using Skin = void (Form1::*)();

} // namespace

class TestAppearance : public QObject
{
    Q_OBJECT

private slots:
    void textsShownWhole_data();
    void textsShownWhole();
    void textsReadableOnEverySkin();
    void positionBarFollowsItsValue();
    void outlinesEvenOnEverySide();
};

void TestAppearance::textsShownWhole_data()
{
    QTest::addColumn<QString>("text");
    for (const char *text : {"Balance :100 % Right ", "Balance:100 % Left ", "Balance:99.98 % Left ",
                             "Balance :0.02 % Right ", "Center", "Volume 100 %", "SOUND:OFF",
                             "SOUND:ON"})
        QTest::newRow(text) << QString::fromLatin1(text);
}

// The read-outs, the panel's band value and the captions of labels and options fit their boxes.
void TestAppearance::textsShownWhole()
{
    QFETCH(QString, text);
    Form1 form(silentEngine);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto fits = [](const Label *label) {
        const QRect visible = label->rect() & QRect(label->mapFromParent(QPoint(0, 0)),
                                                    label->parentWidget()->size());
        const QSize needed =
            QFontMetrics(label->shownFont()).size(Qt::TextSingleLine, label->text());
        return needed.width() <= visible.width() && needed.height() <= visible.height();
    };
    form.Label2->setText(text);
    QVERIFY2(fits(form.Label2), qPrintable(form.Label2->shownFont().toString()));
    QVERIFY(fits(form.Label1));

    Form4 panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.VScroll3->setValue(32767);
    QCOMPARE(panel.Label1->text(), QString("V %32767"));
    QVERIFY(fits(panel.Label1));
    for (QRadioButton *option : {panel.Option1, panel.Option2})
        QVERIFY2(option->sizeHint().width() <= option->width(), qPrintable(option->text()));
}

// Black text on the dark pictures could hardly be read: every text keeps a contrast of at
// least 4.5 to 1 with what lies behind it, on the plain windows and on each skin. An empty
// read-out leaves the picture behind it whole, as if the label were hidden.
void TestAppearance::textsReadableOnEverySkin()
{
    Form1 form(silentEngine);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Form4 *panel = Form4::defaultInstance();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));

    const std::pair<const char *, Skin> skins[] = {
        {"plain", nullptr},           {"DEFAULT", &Form1::DEFAULT_Click},
        {"SKIN1", &Form1::sk1_Click}, {"SKIN2", &Form1::Sk2_Click},
        {"SKIN3", &Form1::sk3_Click}, {"SKIN4", &Form1::sk4_Click},
        {"SKIN5", &Form1::sk5_Click}};
    for (const auto &[skin, apply] : skins) {
        if (apply)
            (form.*apply)();
        struct Text { QWidget *control; std::function<void(const QString &)> set; QString text; };
        const Text texts[] = {
            {form.Label1, [&](const QString &t) { form.Label1->setText(t); }, "MUTE"},
            {form.Label2, [&](const QString &t) { form.Label2->setText(t); }, "SOUND:ON"},
            {form.Label2, [&](const QString &t) { form.Label2->setText(t); }, "Balance:100 % Left "},
            {panel->Label1, [&](const QString &t) { panel->Label1->setText(t); }, "V %16384"},
            {panel->Option1, [&](const QString &t) { panel->Option1->setText(t); }, "ON"},
            {panel->Option2, [&](const QString &t) { panel->Option2->setText(t); }, "OFF"},
        };
        for (const Text &t : texts) {
            const double measured = textContrast(t.control, t.set, t.text);
            QVERIFY2(measured >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3 to 1")
                                                     .arg(t.text, skin).arg(measured, 0, 'f', 2)));
        }
        for (Label *label : {form.Label1, form.Label2, panel->Label1}) {
            label->clear();
            const QRect box = deviceBox(label, label->rect());
            const QImage shown = screenshot(label->window()).copy(box);
            label->hide();
            const QImage hidden = screenshot(label->window()).copy(box);
            label->show();
            QVERIFY2(shown == hidden, qPrintable(QStringLiteral("empty %1 on %2").arg(label->objectName(), skin)));
        }
    }
    panel->close();
}

// The smooth bar shows every second of a minute's song: its filled height never steps by
// more than a pixel, and it grows with the position.
void TestAppearance::positionBarFollowsItsValue()
{
    const QString song = Fixtures::tone({Fixtures::Format::Wav, 60.0, 440.0, 0.25, 1});
    QVERIFY(!song.isEmpty());
    Form1 form(realTimeSilentEngine);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    chooseThroughDialog(form, song);
    playAndAnswer(form);
    form.Command3_Click();

    ProgressBar *bar = form.ProgressBar1;
    const QRect box = deviceBox(bar, bar->rect(), onScreen(&form).width() / qreal(form.width()));
    // Dark rows of the bar's middle column, inside its frame.
    auto filledRows = [&] {
        const QImage shot = onScreen(&form);
        int rows = 0;
        for (int y = box.top() + 2; y <= box.bottom() - 2; ++y)
            if (luminance(shot.pixel(box.center().x(), y)) < 0.3)
                ++rows;
        return rows;
    };
    int previous = filledRows();
    const int pixel = std::max(1, int(std::lround(box.height() / qreal(bar->height()))));
    for (int second = 1; second <= 60; ++second) {
        QVERIFY(form.engine().CurrentPosition(second));
        QVERIFY(QTest::qWaitFor([&] { return int(bar->floatValue()) == second; }));
        const int rows = filledRows();
        QVERIFY2(rows >= previous && rows - previous <= pixel,
                 qPrintable(QStringLiteral("%1 s: %2 rows after %3").arg(second).arg(rows).arg(previous)));
        previous = rows;
    }
    QVERIFY(previous > 0);
}

// The frames and the visualizer's dots have outlines equally thick on every side, and dots
// are round, at any scale.
void TestAppearance::outlinesEvenOnEverySide()
{
    Form3 visualizer;
    visualizer.Timer2->setEnabled(false);
    visualizer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&visualizer));
    const QImage shot = screenshot(&visualizer);
    for (Shape *frame : {visualizer.Shape1, visualizer.Shape2, visualizer.Shape5}) {
        const QRect box = deviceBox(frame, frame->rect());
        const QRgb border = frame->borderColor().rgb();
        // Outline pixels counted inwards from each edge, on a line that crosses no control.
        auto run = [&](QPoint from, QPoint step) {
            int n = 0;
            for (QPoint p = from; box.contains(p) && shot.pixel(p) == border; p += step)
                ++n;
            return n;
        };
        const int middleX = box.left() + 3, middleY = box.top() + 3;
        const QList<int> sides = {run({middleX, box.top()}, {0, 1}),
                                  run({middleX, box.bottom()}, {0, -1}),
                                  run({box.left(), middleY}, {1, 0}),
                                  run({box.right(), middleY}, {-1, 0})};
        const int expected = std::lround(frame->devicePixelRatioF());
        QCOMPARE(sides, QList<int>(4, expected));
    }
    for (Shape *dot : {visualizer.e1, visualizer.e2}) {
        const QImage image = shot.copy(deviceBox(dot, dot->rect()));
        // A circle looks the same mirrored either way.
        for (const QImage &mirrored : {image.mirrored(true, false), image.mirrored(false, true)})
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb a = image.pixel(x, y), b = mirrored.pixel(x, y);
                    QVERIFY2(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                                     + std::abs(qBlue(a) - qBlue(b)) <= 24,
                             qPrintable(QStringLiteral("%1 at %2,%3").arg(dot->objectName()).arg(x).arg(y)));
                }
    }
}

QTEST_MAIN(TestAppearance)
#include "test_appearance.moc"
