// The visualizer and the sound panel, on real widgets: colours, bars, opening and closing,
// bands, and how long the program lives across its windows.
#include "companions/form3.h"
#include "companions/form4.h"
#include "controls/label.h"
#include "controls/progress_bar.h"
#include "controls/shape.h"
#include "controls/surface.h"
#include "controls/timer.h"
#include "main_window/form1.h"
#include "support/engine_helpers.h"
#include "support/fake_engine.h"
#include "support/modal_closer.h"
#include "support/slider_thumb.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

// Set in a child run of sameColoursInFreshRuns: the number of visualizer windows to open.
const char kColourRun[] = "ZEV_COLOUR_RUN";
// printColourRun() waits for this many ticks, and colourRun() cuts its list to the same length,
// because a few more may be printed before the windows close. The timer runs at 100 ms, so one
// window needs about 1.2 s.
const int kRecordedTicks = 12;

// The caller owns the window. A test may hold it by a plain pointer, since cleanup() deletes a
// main window that is still there.
Form1 *newMainWindow()
{
    return new Form1([] { return std::make_unique<FakeEngine>(); });
}

// Hidden panels are left out, so a default panel that is loaded but not shown does not count. The
// order is that of topLevelWidgets() and carries no meaning: a caller has to check the size before
// it takes first().
QList<Form4 *> visiblePanels()
{
    QList<Form4 *> panels;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<Form4 *>(w); panel && panel->isVisible())
            panels.append(panel);
    return panels;
}

// In the order of their numbers, so bands(panel)[n - 1] is VScroll n. On screen they stand in
// another order: 1, 6, 5, 4, 3, 2.
QList<QScrollBar *> bands(const Form4 *panel)
{
    return {panel->VScroll1, panel->VScroll2, panel->VScroll3,
            panel->VScroll4, panel->VScroll5, panel->VScroll6};
}

// Thirteen values in the order of the bars' numbers, index i for ProgressBar i + 1, whatever their
// places in the window. barTimerSteps() relies on this order to follow the count from bar to bar.
QList<int> barValues(const Form3 *w)
{
    QList<int> values;
    for (ProgressBar *bar : {w->ProgressBar1, w->ProgressBar2, w->ProgressBar3, w->ProgressBar4,
                             w->ProgressBar5, w->ProgressBar6, w->ProgressBar7, w->ProgressBar8,
                             w->ProgressBar9, w->ProgressBar10, w->ProgressBar11,
                             w->ProgressBar12, w->ProgressBar13})
        values.append(bar->value());
    return values;
}

// grab() has the widget paint itself into a picture, so windows lying over it do not matter. For a
// visualizer of 422 by 197 the pixel read is (420, 195), for a panel of 196 by 165 it is (194,
// 163).
QColor backgroundOf(QWidget *window)
{
    // A corner of the inside area that no control covers.
    return window->grab().toImage().pixelColor(window->width() - 2, window->height() - 2);
}

// The child's half of sameColoursInFreshRuns: opens the windows and prints, tick by tick,
// which window ticked and the colours of its two dots.
void printColourRun(int windows)
{
    QList<Form3 *> opened;
    // Shared by the handlers of all the windows, so the wait below counts their ticks together.
    int ticks = 0;
    for (int i = 0; i < windows; ++i) {
        auto *w = new Form3;
        opened.append(w);
        // Connected after the window's own handler, so it sees the new colours.
        QObject::connect(w->Timer2, &Timer::tick, w, [w, i, &ticks] {
            // Four words with single spaces between them, as colourRun() expects: "tick 0 #000080
            // #008000". The number is the window's place in the order of opening.
            std::printf("tick %d %s %s\n", i, qPrintable(w->e1->fillColor().name()),
                        qPrintable(w->e2->fillColor().name()));
            ++ticks;
        });
        w->show();
    }
    // On a time-out the macro leaves the function with the test failed. The child's exit code is
    // then not 0, and colourRun() gives an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= kRecordedTicks, 10000);
    // Standard output is a pipe here and so is buffered in blocks; this hands the tick lines over
    // before the windows are closed.
    std::fflush(stdout);
    for (Form3 *w : opened)
        w->close();
}

// One tick as the parent reads it back: the index of the window that ticked, and its two colour
// names joined by a space.
struct Tick
{
    int window;
    QString colours;
};

// Starts this same program again for one test function, with the number of windows in the
// environment, and reads the ticks it prints. The list is empty if the child fails or takes more
// than 30 s, and shorter than kRecordedTicks if fewer lines came, so the caller has to check its
// size.
QList<Tick> colourRun(int windows)
{
    QProcess child;
    // setProcessEnvironment() replaces the whole environment, so the child's starts as a copy of
    // ours: it needs the same display and library settings. The variable is added to the copy
    // alone, and the parent never sees it set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kColourRun), QString::number(windows));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("sameColoursInFreshRuns")});
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return {};
    QList<Tick> ticks;
    for (const QString &line : QString::fromLatin1(child.readAllStandardOutput()).split('\n')) {
        // The test framework writes its own lines to the same output. What counts as a tick has
        // exactly four parts and begins with "tick".
        const QStringList parts = line.split(' ');
        if (parts.size() == 4 && parts[0] == QLatin1String("tick"))
            ticks.append({parts[1].toInt(), parts[2] + ' ' + parts[3]});
    }
    return ticks.mid(0, kRecordedTicks);
}

// Leaves out which window ticked, so that a run with two windows can be compared with a run of
// one.
QStringList coloursOf(const QList<Tick> &ticks)
{
    QStringList colours;
    for (const Tick &t : ticks)
        colours.append(t.colours);
    return colours;
}

} // namespace

// The framework runs the private slots in turn. A slot whose name ends in _data fills the table
// for the test of the same name, which then runs once for each row, with cleanup() after every
// run.
class TestCompanions : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // Visualizer
    void dotColour_data();
    void dotColour();
    void sameColoursInFreshRuns();
    void freshVisualizer();
    void layout_data();
    void layout();
    void commandsOpenNewVisualizers_data();
    void commandsOpenNewVisualizers();
    void closingOneLeavesOthersTicking();
    void barTimerSteps();
    void barsMoveFromPlayToStop();

    // Sound panel
    void freshPanel_data();
    void freshPanel();
    void bandChangeShowsValue_data();
    void bandChangeShowsValue();
    void labelFollowsDragOnRelease();
    void offKeepsValuesAndLabel();
    void panelsKeepTheirOwnState();
    void command9ShowsOnePanelJumpNewOnes();
    void defaultPanelReloadsAfterClose();

    // Lifetime
    void programLivesWhileAWindowIsShown();
};

void TestCompanions::cleanup()
{
    // Guarded pointers, because deleting one window may take another with it: such an entry turns
    // null, and deleting null does nothing.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<Form1 *>(w) || qobject_cast<Form3 *>(w) || qobject_cast<Form4 *>(w))
            windows.append(w);
    qDeleteAll(windows);
    // Both the list of open visualizers and the default panel outlive a single test. They must be
    // empty here, or the next test would start with windows it did not open.
    QVERIFY(Form3::openWindows().isEmpty());
    QVERIFY(!Form4::hasDefaultInstance());
}

void TestCompanions::dotColour_data()
{
    // The expected colours fit r times 3, rounded to the nearest whole number with a half going to
    // the even one: 0 black, 1 blue, 2 green, 3 teal. For r = 0.5 the product is 1.5, which goes
    // to 2, green. Black and teal thus get a sixth of the range each, blue and green a third each.
    QTest::addColumn<float>("r");
    QTest::addColumn<QColor>("colour");
    // The changes lie at 1/6, 1/2 and 5/6. A float cannot hold 1/6 or 5/6 exactly, so the rows use
    // the two neighbouring floats around each of them, one on either side of the change.
    const float sixth = 1.0f / 6;      // just above 1/6
    const float fiveSixths = 5.0f / 6; // just below 5/6
    QTest::newRow("0") << 0.0f << QColor(0, 0, 0);
    QTest::newRow("1/6, the float just below") << std::nextafter(sixth, 0.0f) << QColor(0, 0, 0);
    QTest::newRow("just over 1/6") << sixth << QColor(0, 0, 128);
    QTest::newRow("just below 1/2") << std::nextafter(0.5f, 0.0f) << QColor(0, 0, 128);
    QTest::newRow("1/2, halfway to even 2") << 0.5f << QColor(0, 128, 0);
    QTest::newRow("5/6, the float just below") << fiveSixths << QColor(0, 128, 0);
    QTest::newRow("just over 5/6") << std::nextafter(fiveSixths, 1.0f) << QColor(0, 128, 128);
    QTest::newRow("largest below 1") << std::nextafter(1.0f, 0.0f) << QColor(0, 128, 128);
}

void TestCompanions::dotColour()
{
    QFETCH(float, r);
    QFETCH(QColor, colour);
    QCOMPARE(Form3::dotColour(r), colour);
}

void TestCompanions::sameColoursInFreshRuns()
{
    // In the child the variable is set, and the function does nothing but print. Without this
    // branch the child would start children of its own.
    if (qEnvironmentVariableIsSet(kColourRun))
        return printColourRun(qEnvironmentVariableIntValue(kColourRun));

    // Each call is a new process, so nothing drawn in one run can carry over into the next.
    const QList<Tick> first = colourRun(1);
    const QList<Tick> second = colourRun(1);
    // Checked before the lists are compared: two failed children would give two empty lists, which
    // are equal.
    QCOMPARE(first.size(), kRecordedTicks);
    QCOMPARE(coloursOf(second), coloursOf(first));
    // Joined and split again, the 12 ticks become 24 single colour names. A set of them with one
    // member would mean the dots stand still, and the comparison above would prove little.
    const QStringList colours = coloursOf(first).join(' ').split(' ');
    QVERIFY2(QSet<QString>(colours.begin(), colours.end()).size() > 1, "the dots never change");

    // Two windows draw the same sequence between them, in the order of their ticks.
    const QList<Tick> two = colourRun(2);
    QCOMPARE(coloursOf(two), coloursOf(first));
    // Twelve ticks have eleven neighbouring pairs. Strict turns would give 11 changes; 6 are
    // enough, since two timers of the same interval need not alternate perfectly.
    int changes = 0;
    for (int i = 1; i < two.size(); ++i)
        changes += two[i].window != two[i - 1].window;
    QVERIFY2(changes >= kRecordedTicks / 2, "the two windows do not take turns");
}

void TestCompanions::freshVisualizer()
{
    std::unique_ptr<Form1> main(newMainWindow());
    main->show();
    main->Command8_Click();
    QCOMPARE(Form3::openWindows().size(), 1);
    Form3 *w = Form3::openWindows().first();
    // The window has to be on screen before its geometry and its painted background are read.
    QVERIFY(QTest::qWaitForWindowExposed(w));

    QCOMPARE(w->windowTitle(), QStringLiteral("TALVIN KORRIN"));
    QCOMPARE(w->windowType(), Qt::Tool);
    QVERIFY(!w->windowIcon().isNull());
    // Icons cannot be compared directly, so both are drawn at the same size and compared as
    // images.
    QCOMPARE(w->windowIcon().pixmap(32).toImage(), main->windowIcon().pixmap(32).toImage());
    QVERIFY(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(w->geometry(), QRect(199, 280, 422, 197));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!w->parentWidget());
    QVERIFY(!w->isModal());

    for (Shape *dot : {w->e1, w->e2}) {
        QCOMPARE(dot->kind(), Shape::Kind::Oval);
        QCOMPARE(dot->fillColor(), QColor(Qt::black));
        QCOMPARE(dot->borderColor(), QColor(255, 0, 0));
    }
    QCOMPARE(barValues(w), QList<int>(13, 0));
    QCOMPARE(w->ProgressBar1->orientation(), Qt::Vertical);
    QCOMPARE(w->ProgressBar13->orientation(), Qt::Horizontal);
    // Timer1 moves the bars and waits for a file to play; Timer2 changes the dots and runs from
    // the start.
    QVERIFY(!w->Timer1->Enabled());
    QCOMPARE(w->Timer1->Interval(), 100);
    QVERIFY(w->Timer2->Enabled());
    QCOMPARE(w->Timer2->Interval(), 100);
    // The colour before the bars' first step. A tick of Timer1 changes it to the text colour, as
    // barTimerSteps() shows.
    QCOMPARE(backgroundOf(w), w->palette().color(QPalette::Active, QPalette::HighlightedText));
    // The main window stays usable beside it.
    QVERIFY(main->isEnabled());
    QVERIFY(!QApplication::activeModalWidget());
}

// Both windows' controls at their design places (in twips, 15 to a pixel) on the window's
// inside surface, with the kind and look each design gives.
void TestCompanions::layout_data()
{
    QTest::addColumn<bool>("panel");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twipsRect");
    QTest::addColumn<QString>("kind");
    // Left, top, width and height in twips. ProgressBar2, for instance, comes to x 16, y 24, 17
    // wide and 161 high. Every number is a multiple of 15, so the whole-number division in
    // layout() loses nothing.
    const struct { bool panel; const char *name; int l, t, w, h; const char *kind; } rows[] = {
        {false, "ProgressBar2", 240, 360, 255, 2415, "vertical"},
        {false, "ProgressBar1", 600, 360, 255, 2415, "vertical"},
        {false, "ProgressBar4", 960, 360, 255, 2415, "vertical"},
        {false, "ProgressBar6", 1320, 360, 255, 2415, "vertical"},
        {false, "ProgressBar5", 1680, 360, 255, 2415, "vertical"},
        {false, "ProgressBar3", 2040, 360, 255, 2415, "vertical"},
        {false, "ProgressBar7", 3840, 360, 2055, 255, "horizontal"},
        {false, "ProgressBar8", 3840, 840, 2055, 255, "horizontal"},
        {false, "ProgressBar9", 3840, 1200, 2055, 255, "horizontal"},
        {false, "ProgressBar10", 3840, 1680, 2055, 255, "horizontal"},
        {false, "ProgressBar12", 3840, 2040, 2055, 255, "horizontal"},
        {false, "ProgressBar11", 3840, 2400, 2055, 255, "horizontal"},
        {false, "ProgressBar13", 2640, 1920, 735, 255, "horizontal"},
        {false, "Shape1", 120, 120, 2295, 2775, "rectangle"},
        {false, "Shape2", 3720, 240, 2295, 2655, "rectangle"},
        {false, "Shape5", 2520, 1320, 975, 975, "rectangle"},
        {false, "e1", 2760, 1560, 135, 135, "oval"},
        {false, "e2", 3120, 1560, 135, 135, "oval"},
        {false, "Command1", 2880, 2640, 375, 195, "button"},
        {true, "VScroll1", 0, 0, 255, 2415, "band"},
        {true, "VScroll6", 240, 0, 255, 2415, "band"},
        {true, "VScroll5", 480, 0, 255, 2415, "band"},
        {true, "VScroll4", 720, 0, 255, 2415, "band"},
        {true, "VScroll3", 960, 0, 255, 2415, "band"},
        {true, "VScroll2", 1200, 0, 255, 2415, "band"},
        {true, "Label1", 1560, 120, 1575, 495, "label"},
        {true, "Option2", 1680, 960, 615, 255, "option"},
        {true, "Option1", 1680, 1200, 615, 375, "option"},
    };
    // The control's name serves as the row's name too; no name occurs in both windows, so a
    // failing row points to one control.
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.panel << QString::fromLatin1(r.name)
                              << QRect(r.l, r.t, r.w, r.h) << QString::fromLatin1(r.kind);
}

void TestCompanions::layout()
{
    QFETCH(bool, panel);
    QFETCH(QString, name);
    QFETCH(QRect, twipsRect);
    QFETCH(QString, kind);
    std::unique_ptr<QWidget> window;
    if (panel)
        window = std::make_unique<Form4>();
    else
        window = std::make_unique<Form3>();
    // Finds the control by its object name, which therefore has to match the name in the table.
    auto *w = window->findChild<QWidget *>(name);
    QVERIFY(w);
    // A child's geometry counts from its parent's corner. The places in the table hold only if the
    // parent is the surface.
    QCOMPARE(w->parentWidget(), window->findChild<Surface *>());
    QCOMPARE(w->geometry(), QRect(twipsRect.x() / 15, twipsRect.y() / 15,
                                  twipsRect.width() / 15, twipsRect.height() / 15));

    if (auto *bar = qobject_cast<ProgressBar *>(w)) {
        QCOMPARE(bar->orientation(), kind == "vertical" ? Qt::Vertical : Qt::Horizontal);
        QVERIFY(bar->segmented());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
    } else if (auto *shape = qobject_cast<Shape *>(w)) {
        QCOMPARE(shape->kind(), kind == "oval" ? Shape::Kind::Oval : Shape::Kind::Rectangle);
    } else if (kind == "button") {
        auto *button = qobject_cast<QPushButton *>(w);
        QVERIFY(button);
        QVERIFY(button->text().isEmpty());
    } else if (kind == "band") {
        QVERIFY(qobject_cast<QScrollBar *>(w));
    } else if (kind == "label") {
        // Label1 starts at x 104 and is 105 pixels wide, so right() is 208, while the panel is 196
        // wide.
        QVERIFY(qobject_cast<QLabel *>(w));
        // Its right end passes the inside area's right edge, as designed.
        QVERIFY(w->geometry().right() >= window->width());
    } else {
        // A kind misspelt in the table ends up in this branch and fails here, instead of passing
        // unchecked.
        QCOMPARE(kind, QStringLiteral("option"));
        QVERIFY(qobject_cast<QRadioButton *>(w));
    }
}

void TestCompanions::commandsOpenNewVisualizers_data()
{
    QTest::addColumn<QString>("command");
    // At least 2 in each row, because the test goes on to compare windows[0] with windows[1].
    QTest::addColumn<int>("uses");
    QTest::newRow("Command8 twice") << QStringLiteral("Command8") << 2;
    QTest::newRow("Command8 three times") << QStringLiteral("Command8") << 3;
    QTest::newRow("EQULIZER twice") << QStringLiteral("mnueq") << 2;
}

void TestCompanions::commandsOpenNewVisualizers()
{
    QFETCH(QString, command);
    QFETCH(int, uses);
    std::unique_ptr<Form1> main(newMainWindow());
    main->show();
    for (int i = 0; i < uses; ++i) {
        if (command == QLatin1String("Command8"))
            QTest::mouseClick(main->Command8, Qt::LeftButton);
        else
            main->mnueq->trigger();
    }
    const QList<Form3 *> windows = Form3::openWindows();
    QCOMPARE(windows.size(), uses);
    for (Form3 *w : windows) {
        QVERIFY(w->isVisible());
        // New windows do not cascade: they open on exactly the same place, one over the other.
        QCOMPARE(w->geometry(), windows.first()->geometry());
    }
    // Separate windows, each with its own controls.
    QVERIFY(windows[0]->e1 != windows[1]->e1);
}

void TestCompanions::closingOneLeavesOthersTicking()
{
    std::unique_ptr<Form1> main(newMainWindow());
    for (int i = 0; i < 3; ++i)
        main->Command8_Click();
    // A copy taken before anything closes. It does not follow the closings below, after which only
    // windows[0] may still be used.
    const QList<Form3 *> windows = Form3::openWindows();
    // New windows go to the end of the list, so the last one is the one opened most recently.
    QPointer<Form3> top = windows.last();
    QTest::mouseClick(top->Command1, Qt::LeftButton);
    // A closed window is deleted later, from the event loop, so the test waits for the guarded
    // pointer to turn null.
    QTRY_VERIFY(top.isNull());
    QCOMPARE(Form3::openWindows(), windows.mid(0, 2));

    // The close box closes and discards a window too.
    QPointer<Form3> middle = windows[1];
    middle->close();
    QTRY_VERIFY(middle.isNull());

    Form3 *left = windows[0];
    QSignalSpy ticks(left->Timer2, &Timer::tick);
    QSet<QRgb> seen;
    // Each wait ends at the next tick, and the colour is read right after it. A full second
    // without a tick ends the loop early, and the count checked below then falls short of 10.
    while (ticks.size() < 10 && ticks.wait(1000))
        seen.insert(left->e1->fillColor().rgb());
    QCOMPARE(ticks.size(), 10);
    QVERIFY2(seen.size() > 1, "the remaining window's dot keeps one colour");
}

void TestCompanions::barTimerSteps()
{
    Form3 w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QColor text = w.palette().color(QPalette::Active, QPalette::WindowText);
    // Were the two colours the same, the background check after the first tick would pass without
    // any change.
    QVERIFY(backgroundOf(&w) != text);

    // The tick is sent by hand while Timer1 itself stays off, so exactly one step is taken each
    // time, whatever the clock does.
    emit w.Timer1->tick();
    // One count in tens runs through the bars and starts again after 90. A tick uses 13 values, so
    // the next begins 130 further on: the first bar goes 0, 30, 60, 90. On the fourth tick the
    // last bar gets 90 + 12 * 10 = 210, which comes to 10.
    QCOMPARE(barValues(&w), QList<int>({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 10, 20}));
    QCOMPARE(backgroundOf(&w), text);
    emit w.Timer1->tick();
    QCOMPARE(barValues(&w).first(), 30);
    emit w.Timer1->tick();
    QCOMPARE(barValues(&w).first(), 60);
    emit w.Timer1->tick();
    QCOMPARE(barValues(&w), QList<int>({90, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 10}));
}

void TestCompanions::barsMoveFromPlayToStop()
{
    std::unique_ptr<Form1> main(newMainWindow());
    main->show();
    main->Command8_Click();
    main->Command8_Click();
    const QList<Form3 *> windows = Form3::openWindows();
    // Three timer intervals, long enough for bars that wrongly ran to show it.
    QTest::qWait(300);
    for (Form3 *w : windows)
        QCOMPARE(barValues(w), QList<int>(13, 0));

    // Has to exist before the play command: the message box is modal and would otherwise wait for
    // a user.
    ModalCloser closer;
    main->Command2_Click();
    QVERIFY(awaitVerdict(*main));
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes.first().text, QStringLiteral("NOW PLAYING "));
    for (Form3 *w : windows) {
        QVERIFY(w->Timer1->Enabled());
        QCOMPARE(w->Timer1->Interval(), 100);
        QTRY_VERIFY(barValues(w) != QList<int>(13, 0));
    }
    // A window opened while playing starts still.
    main->Command8_Click();
    Form3 *late = Form3::openWindows().last();

    // No events are handled between the stop and the reading of the values, so they are those at
    // the moment of stopping. A later tick would show as a difference after the wait.
    main->Command6_Click();
    QList<QList<int>> stopped;
    for (Form3 *w : windows)
        stopped.append(barValues(w));
    QTest::qWait(300);
    for (int i = 0; i < windows.size(); ++i)
        QCOMPARE(barValues(windows[i]), stopped[i]);
    QCOMPARE(barValues(late), QList<int>(13, 0));
}

void TestCompanions::freshPanel_data()
{
    QTest::addColumn<bool>("byDefault");
    QTest::newRow("default instance") << true;
    QTest::newRow("JUMP") << false;
}

void TestCompanions::freshPanel()
{
    QFETCH(bool, byDefault);
    std::unique_ptr<Form1> main(newMainWindow());
    main->show();
    if (byDefault)
        main->Command9_Click();
    else
        main->j->trigger();
    QCOMPARE(visiblePanels().size(), 1);
    Form4 *panel = visiblePanels().first();
    // defaultInstance() loads a panel if there is none. In the JUMP row this call therefore
    // creates a second panel, hidden, which visiblePanels() does not count.
    QCOMPARE(panel == Form4::defaultInstance(), byDefault);
    QVERIFY(QTest::qWaitForWindowExposed(panel));

    QCOMPARE(panel->windowTitle(), QStringLiteral("EQULIZER"));
    QCOMPARE(panel->windowType(), Qt::Tool);
    QVERIFY(!panel->windowIcon().isNull());
    QCOMPARE(panel->windowIcon().pixmap(32).toImage(), main->windowIcon().pixmap(32).toImage());
    QCOMPARE(panel->geometry(), QRect(199, 475, 196, 165));
    QCOMPARE(panel->minimumSize(), panel->maximumSize());
    QVERIFY(!panel->parentWidget());
    QVERIFY(!panel->isModal());
    QCOMPARE(backgroundOf(panel), panel->palette().color(QPalette::Active, QPalette::Button));

    QVERIFY(panel->Option2->isChecked());
    QVERIFY(!panel->Option1->isChecked());
    QCOMPARE(panel->Option1->text(), QStringLiteral("ON"));
    QCOMPARE(panel->Option2->text(), QStringLiteral("OFF"));
    QVERIFY(panel->Label1->text().isEmpty());
    for (QScrollBar *band : bands(panel)) {
        QVERIFY(!band->isEnabled());
        QCOMPARE(band->value(), 0);
        QCOMPARE(band->orientation(), Qt::Vertical);
        QCOMPARE(band->minimum(), 0);
        QCOMPARE(band->maximum(), 32767);
        QCOMPARE(band->singleStep(), 1);
        QCOMPARE(band->pageStep(), 1);
    }

    // Left to right 1, 6, 5, 4, 3, 2; Tab goes from 1 to 6, then to the options, which
    // make one stop, and round again.
    const QList<QScrollBar *> leftToRight = {panel->VScroll1, panel->VScroll6, panel->VScroll5,
                                             panel->VScroll4, panel->VScroll3, panel->VScroll2};
    for (int i = 1; i < leftToRight.size(); ++i)
        QVERIFY(leftToRight[i - 1]->x() < leftToRight[i]->x());
    // The bands start disabled, and Tab passes over disabled controls, so they are switched on
    // before the keys are tried.
    panel->Option1_Click();
    panel->activateWindow();
    // Without an active window no widget has the focus, and focusWidget() would have nothing to
    // give.
    QVERIFY(QTest::qWaitForWindowActive(panel));
    panel->VScroll1->setFocus();
    QList<QWidget *> tabbed = {QApplication::focusWidget()};
    // Seven presses from VScroll1 give eight entries: the six bands, the options, and VScroll1
    // again.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        tabbed.append(QApplication::focusWidget());
    }
    QVERIFY(tabbed[6] == panel->Option1 || tabbed[6] == panel->Option2);
    // Either option may take the focus for the pair. Once that is checked, the entry is blanked so
    // that the rest can be compared as one list.
    tabbed[6] = nullptr;
    QCOMPARE(tabbed, QList<QWidget *>({panel->VScroll1, panel->VScroll2, panel->VScroll3,
                                       panel->VScroll4, panel->VScroll5, panel->VScroll6,
                                       nullptr, panel->VScroll1}));
}

void TestCompanions::bandChangeShowsValue_data()
{
    QTest::addColumn<int>("band");
    for (int i = 1; i <= 6; ++i)
        QTest::addRow("VScroll%d", i) << i;
}

void TestCompanions::bandChangeShowsValue()
{
    QFETCH(int, band);
    Form4 panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // A fresh panel is off, and its disabled bands would ignore the keys and clicks that follow.
    QTest::mouseClick(panel.Option1, Qt::LeftButton);
    QVERIFY(panel.Option1->isChecked());
    QVERIFY(!panel.Option2->isChecked());
    for (QScrollBar *b : bands(&panel))
        QVERIFY(b->isEnabled());

    QScrollBar *bar = bands(&panel)[band - 1];
    bar->setFocus();
    // End, Home and Down lead to the maximum, the minimum and one single step: 32767, 0 and 1. The
    // click on the track then adds a page step, also 1, and gives 2.
    QTest::keyClick(bar, Qt::Key_End);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %32767"));
    QTest::keyClick(bar, Qt::Key_Home);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %0"));
    QTest::keyClick(bar, Qt::Key_Down);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %1"));
    // A click on the track below the thumb moves by one step, too.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() * 3 / 4));
    QTRY_COMPARE(panel.Label1->text(), QStringLiteral("V %2"));
}

void TestCompanions::labelFollowsDragOnRelease()
{
    Form4 panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.Option1_Click();
    // A text no band has produced. If it is still there during the drag, the label was not
    // written.
    panel.Label1->setText(QStringLiteral("V %7"));

    QScrollBar *bar = panel.VScroll4;
    const QPoint start = thumbCentre(bar);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    QTest::mouseMove(bar, QPoint(start.x(), bar->height() - 1));
    // While the button is held the thumb moves, but the value stays at 0. Releasing it at the
    // bottom turns the position into the value, and only then does the label follow.
    QVERIFY(bar->sliderPosition() > 0);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %7"));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(start.x(), bar->height() - 1));
    QCOMPARE(bar->value(), 32767);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %32767"));
}

void TestCompanions::offKeepsValuesAndLabel()
{
    Form4 panel;
    panel.show();
    QTest::mouseClick(panel.Option1, Qt::LeftButton);
    // Values set from code reach the label as well. The six bands share one label, so it shows the
    // latest change, 32767, and not the 250 before it.
    panel.VScroll3->setValue(250);
    panel.VScroll5->setValue(32767);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %32767"));

    QTest::mouseClick(panel.Option2, Qt::LeftButton);
    QVERIFY(!panel.Option1->isChecked());
    for (QScrollBar *band : bands(&panel))
        QVERIFY(!band->isEnabled());
    QCOMPARE(panel.VScroll3->value(), 250);
    QCOMPARE(panel.VScroll5->value(), 32767);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %32767"));

    // ON again, and ON while already on: movable from where they were.
    QTest::mouseClick(panel.Option1, Qt::LeftButton);
    // The second click finds ON already chosen and must neither reset the values nor disable the
    // bands.
    QTest::mouseClick(panel.Option1, Qt::LeftButton);
    QVERIFY(panel.Option1->isChecked());
    for (QScrollBar *band : bands(&panel))
        QVERIFY(band->isEnabled());
    QCOMPARE(panel.VScroll3->value(), 250);
    QCOMPARE(panel.Label1->text(), QStringLiteral("V %32767"));
}

void TestCompanions::panelsKeepTheirOwnState()
{
    std::unique_ptr<Form1> main(newMainWindow());
    main->Command9_Click();
    main->j_Click();
    Form4 *byDefault = Form4::defaultInstance();
    QList<Form4 *> panels = visiblePanels();
    // The list has no fixed order, so the default panel is taken out by its pointer; what remains
    // is the JUMP panel.
    panels.removeOne(byDefault);
    QCOMPARE(panels.size(), 1);
    Form4 *jump = panels.first();

    jump->Option1_Click();
    jump->VScroll2->setValue(1234);
    QCOMPARE(jump->Label1->text(), QStringLiteral("V %1234"));
    QVERIFY(byDefault->Label1->text().isEmpty());
    QCOMPARE(byDefault->VScroll2->value(), 0);
    QVERIFY(!byDefault->VScroll2->isEnabled());
}

void TestCompanions::command9ShowsOnePanelJumpNewOnes()
{
    std::unique_ptr<Form1> main(newMainWindow());
    main->show();
    QTest::mouseClick(main->Command9, Qt::LeftButton);
    QTest::mouseClick(main->Command9, Qt::LeftButton);
    QCOMPARE(visiblePanels(), QList<Form4 *>{Form4::defaultInstance()});

    main->j->trigger();
    main->j->trigger();
    const QList<Form4 *> panels = visiblePanels();
    // The default panel, shown once in spite of two clicks, and one new panel for each of the two
    // JUMP commands.
    QCOMPARE(panels.size(), 3);
    for (Form4 *panel : panels)
        QCOMPARE(panel->geometry(), Form4::defaultInstance()->geometry());

    // Command9 brings the shown default panel to the front rather than opening another.
    main->Command9_Click();
    QCOMPARE(visiblePanels().size(), 3);
}

void TestCompanions::defaultPanelReloadsAfterClose()
{
    std::unique_ptr<Form1> main(newMainWindow());
    // Loaded hidden first, as a skin command does, then shown in that state.
    QPointer<Form4> first = Form4::defaultInstance();
    // The picture marks this very instance. The panel loaded after the close must have none, which
    // shows that nothing was carried over.
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    first->surface()->setPicture(picture);
    QVERIFY(!first->isVisible());
    main->Command9_Click();
    QCOMPARE(Form4::defaultInstance(), first.data());
    QVERIFY(first->isVisible());

    first->Option1_Click();
    first->VScroll1->setValue(99);
    // Closing only schedules the deletion. The old panel still exists when the next one is asked
    // for, and must not be handed out again.
    first->close();
    // Used again before the closed one is deleted: still a fresh panel.
    main->Command9_Click();
    Form4 *second = Form4::defaultInstance();
    QVERIFY(second != first);
    QTRY_VERIFY(first.isNull());
    QVERIFY(second->isVisible());
    QVERIFY(second->Option2->isChecked());
    QVERIFY(!second->VScroll1->isEnabled());
    QCOMPARE(second->VScroll1->value(), 0);
    QVERIFY(second->Label1->text().isEmpty());
    QVERIFY(second->surface()->picture().isNull());
}

void TestCompanions::programLivesWhileAWindowIsShown()
{
    // Main window, a visualizer, a JUMP panel, and the default panel loaded but hidden.
    Form1 *main = newMainWindow();
    main->show();
    main->Command8_Click();
    main->j_Click();
    // Called for its effect alone: it loads the default panel without showing it.
    Form4::defaultInstance();
    QPointer<Form3> visualizer = Form3::openWindows().first();
    QList<Form4 *> panels = visiblePanels();
    QCOMPARE(panels.size(), 1);
    QPointer<Form4> jump = panels.first();

    // Each window is closed in turn; each check runs only while the program still lives.
    QObject scope;
    // Both flags stay false if the program quits too early, since the timed steps that set them
    // would then never run.
    bool aliveWithPanel = false;
    bool aliveWithVisualizer = false;
    // The closings are 200 ms apart, so a program that ended with an earlier window would be gone
    // before the next step.
    QTimer::singleShot(100, main, &QWidget::close);
    QTimer::singleShot(300, &scope, [&] {
        aliveWithPanel = true;
        jump->close();
    });
    QTimer::singleShot(500, &scope, [&] {
        // Beyond being there, the visualizer must still be running its dots with the main window
        // and the JUMP panel closed.
        aliveWithVisualizer = visualizer && visualizer->Timer2->Enabled();
        if (visualizer)
            visualizer->close();
    });
    // Ends the loop with 1 if the program does not quit by itself. It belongs to scope and dies
    // with it, so it cannot strike a later test.
    QTimer::singleShot(5000, &scope, [] { QCoreApplication::exit(1); });
    // Returns 0 after the visualizer, the last window shown, has closed; the hidden default panel
    // does not keep the program running.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(aliveWithPanel);
    QVERIFY(aliveWithVisualizer);
    // Asked before defaultInstance(), which would load a new panel and hide the loss of the old
    // one.
    QVERIFY(Form4::hasDefaultInstance());
    QVERIFY(!Form4::defaultInstance()->isVisible());
}

// The children of colourRun() enter through this same main function; the argument they are given
// limits them to one test.
QTEST_MAIN(TestCompanions)
#include "test_companions.moc"
