// The main window and the notice window as a user meets them: layout, menus, the activation
// step, the right-button pop-up, start-up and the end of the program.
#include "app/form5.h"
#include "companions/form4.h"
#include "controls/label.h"
#include "controls/placement.h"
#include "controls/progress_bar.h"
#include "controls/shape.h"
#include "controls/surface.h"
#include "controls/timer.h"
#include "controls/units.h"
#include "main_window/form1.h"
#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"
#include "support/engines.h"
#include "support/fake_engine.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gst/gst.h>

namespace {

// Closes the pop-up menu that is open, if any, and says whether there was one.
bool closeOpenPopup()
{
    // The callers run this from a single-shot timer rather than after sending the event, so it is
    // reached even if opening the menu starts an event loop of its own and holds the sender until
    // the menu closes.
    QWidget *popup = QApplication::activePopupWidget();
    if (popup)
        popup->close();
    // The pointer is only compared with null here, never followed, so the answer holds even if
    // closing deleted the menu.
    return popup != nullptr;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each slot the rows of
// the slot with the same name plus "_data". Most tests build their own Form1 on the stack with an
// engine factory. The two that open the notice window instead rely on Form1's default instance
// being absent when they start.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void units_data();
    void units();
    void layout_data();
    void layout();
    void captionsFontsAndTips();
    void tabOrder();
    void menusAfterShowing();
    void timersAtCreation();
    void firstTickCreatesTheEngine();
    void activationStopsLevelBars();
    void popupOnRightButtonMoveOverSurfaceOnly();
    void rightPressOpensNothing();
    void returnFromAnotherApplicationIsNoActivation();
    void windowsSeenWhole_data();
    void windowsSeenWhole();
    void noticeClosedByTheWindowManagerEndsAll();
    void command7DoesNothing();
    void terminationStopsTheEngine();
    void noticeText();
    void noticeKeys_data();
    void noticeKeys();
};

void MainWindowTest::units_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    // Halves go to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 gives 4.
    // Likewise 215.5 and 216.5 both give 216, where rounding halves up would turn the second into
    // 217.
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("215.5") << 215.5 << 216;
    QTest::newRow("216.5") << 216.5 << 216;
    QTest::newRow("215.6") << 215.6 << 216;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("0.49") << 0.49 << 0;
}

void MainWindowTest::units()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(roundHalfEven(value), std::optional<int>(rounded));
    // The result is empty when no int can hold it: 1e12 is far beyond the int range, and NaN has
    // no integer value at all.
    QVERIFY(!roundHalfEven(1e12));
    QVERIFY(!roundHalfEven(std::nan("")));
    // One pixel is 15 twips, so 6210 / 15 = 414, the width of the surface checked in
    // captionsFontsAndTips().
    QCOMPARE(twips(6210), 414);
}

void MainWindowTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twipsRect");
    // Left, top, width and height are in twips, and every number is a multiple of 15, so the
    // integer division in layout() loses nothing. Command1, for example, becomes (232, 56) with
    // size 49 x 17 pixels.
    const struct { const char *name; int l, t, w, h; } rows[] = {
        {"List1", 3480, 0, 2655, 645},        {"Command1", 3480, 840, 735, 255},
        {"Command2", 120, 1560, 375, 495},    {"Command3", 480, 1560, 375, 495},
        {"Command4", 1200, 1560, 375, 495},   {"Command5", 840, 1560, 375, 495},
        {"Command6", 1560, 1560, 375, 495},   {"Slider1", 0, 2160, 3135, 375},
        {"Command7", 1920, 1560, 375, 495},   {"Label1", 4560, 2160, 495, 255},
        {"Label2", 4320, 1800, 1695, 375},    {"ProgressBar1", 2880, 120, 255, 735},
        {"ProgressBar2", 840, 480, 255, 855}, {"ProgressBar3", 1920, 720, 255, 615},
        {"ProgressBar4", 480, 720, 255, 615}, {"ProgressBar5", 1560, 480, 255, 855},
        {"ProgressBar6", 1200, 240, 255, 1095}, {"HScroll1", 4440, 2640, 1575, 255},
        {"HScroll2", 4440, 2400, 1575, 255},  {"Command8", 120, 2880, 255, 195},
        {"Command9", 360, 2880, 255, 195},    {"Shape1", 120, 0, 2535, 1455},
        {"Shape2", 4200, 1680, 1935, 1335},
    };
    // The name serves both as the row's label in the test output and as the object name that
    // layout() searches for.
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << QRect(r.l, r.t, r.w, r.h);
}

void MainWindowTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, twipsRect);
    Form1 form(silentEngine);
    // The lookup goes by object name, so a control needs its name set as well as its place. A
    // missing one gives null, and the check below ends the row before the pointer is used.
    auto *w = form.findChild<QWidget *>(name);
    QVERIFY(w);
    // Geometry is relative to the parent, so the pixel positions below mean something only if the
    // control sits directly on the surface.
    QCOMPARE(w->parentWidget(), form.surface());
    QCOMPARE(w->geometry(), QRect(twipsRect.x() / 15, twipsRect.y() / 15,
                                  twipsRect.width() / 15, twipsRect.height() / 15));
    // Resizing the window leaves every control where it was.
    form.resize(form.width() + 200, form.height() + 100);
    QCOMPARE(w->geometry().topLeft(), QPoint(twipsRect.x() / 15, twipsRect.y() / 15));
}

void MainWindowTest::captionsFontsAndTips()
{
    Form1 form(silentEngine);
    form.show();
    // The position on the screen is read below, so the window must be shown and placed first.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QString("ZEV PLAYER"));
    QCOMPARE(form.surface()->size(), QSize(414, 208));
    // The inside area, below the menu bar, stands at (3105, 630) twips.
    QCOMPARE(form.surface()->mapToGlobal(QPoint(0, 0)), QPoint(207, 42));
    QVERIFY(form.windowFlags() & Qt::Tool);
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(!form.windowIcon().isNull());

    // Captions and tips are compared character for character, so a change of wording in the window
    // must be made here as well. An empty tip means the button has none.
    const struct { QPushButton *button; const char *caption; const char *tip; } buttons[] = {
        {form.Command1, "Open", ""},         {form.Command2, ">", "PLAY BUTTON"},
        {form.Command3, "II", "PASUE BUTTON"}, {form.Command4, ">>", "NEXT PLAYSELECTION"},
        {form.Command5, "<<", "PREVIOUS PLAY SELECTON"}, {form.Command6, "O", "STOM"},
        {form.Command7, "R", ""},            {form.Command8, "", ""},
        {form.Command9, "", ""},
    };
    for (const auto &b : buttons) {
        QCOMPARE(b.button->text(), QString::fromLatin1(b.caption));
        QCOMPARE(b.button->toolTip(), QString::fromLatin1(b.tip));
    }
    for (QPushButton *b : {form.Command2, form.Command3, form.Command4, form.Command5,
                           form.Command6}) {
        QCOMPARE(b->font().family(), QString("Sans Serif"));
        QCOMPARE(b->font().pointSizeF(), 9.75);
        QVERIFY(b->font().bold());
    }
    // "R" has no font of its own.
    QCOMPARE(form.Command7->font(), form.font());
    QCOMPARE(form.Label1->text(), QString("MUTE"));
    QVERIFY(form.Label2->text().isEmpty());
    QCOMPARE(form.List1->count(), 0);
    QVERIFY(!form.List1->isSortingEnabled());

    QCOMPARE(form.Slider1->minimum(), 0);
    QCOMPARE(form.Slider1->maximum(), 10);
    QCOMPARE(form.Slider1->singleStep(), 1);
    QCOMPARE(form.Slider1->pageStep(), 5);
    QCOMPARE(form.HScroll1->minimum(), -5000);
    QCOMPARE(form.HScroll1->maximum(), 5000);
    QCOMPARE(form.HScroll1->value(), 0);
    QCOMPARE(form.HScroll1->singleStep(), 1);
    QCOMPARE(form.HScroll1->pageStep(), 1);
    QCOMPARE(form.HScroll2->minimum(), 0);
    QCOMPARE(form.HScroll2->maximum(), 2500);
    QCOMPARE(form.HScroll2->value(), 0);
    // The set accepts 1 and 10 in either role, small step or page step. Two equal steps would
    // leave a set of one element and fail.
    QCOMPARE(QSet<int>({form.HScroll2->singleStep(), form.HScroll2->pageStep()}),
             QSet<int>({1, 10}));
    // Besides sharing range and direction, the level bars must end at the same height: top plus
    // height is 1335 twips for each, such as 480 + 855 or 240 + 1095. That is 89 pixels, and
    // QRect::bottom() names the last row inside the rectangle, hence 88.
    for (ProgressBar *bar : {form.ProgressBar1, form.ProgressBar2, form.ProgressBar3,
                             form.ProgressBar4, form.ProgressBar5, form.ProgressBar6}) {
        QCOMPARE(bar->orientation(), Qt::Vertical);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
        // The level bars stand on one line.
        if (bar != form.ProgressBar1)
            QCOMPARE(bar->geometry().bottom(), twips(1335) - 1);
    }
    // The position bar fills smoothly, the level bars in blocks.
    QVERIFY(!form.ProgressBar1->segmented());
    for (ProgressBar *bar : {form.ProgressBar2, form.ProgressBar3, form.ProgressBar4,
                             form.ProgressBar5, form.ProgressBar6})
        QVERIFY(bar->segmented());
    QCOMPARE(form.Shape1->kind(), Shape::Kind::Rectangle);
    // An invalid colour stands for no fill, so the frame leaves what is behind it visible.
    QVERIFY(!form.Shape1->fillColor().isValid());
}

void MainWindowTest::tabOrder()
{
    Form1 form(silentEngine);
    // This is the order of the rows in layout_data() without the two shapes. Labels and bars are
    // listed too, because the focus chain holds widgets whether or not they accept the focus.
    const QList<QWidget *> order = {form.List1, form.Command1, form.Command2, form.Command3,
                                    form.Command4, form.Command5, form.Command6, form.Slider1,
                                    form.Command7, form.Label1, form.Label2, form.ProgressBar1,
                                    form.ProgressBar2, form.ProgressBar3, form.ProgressBar4,
                                    form.ProgressBar5, form.ProgressBar6, form.HScroll1,
                                    form.HScroll2, form.Command8, form.Command9};
    QList<QWidget *> chain;
    // The chain is a ring that also runs through widgets not listed here, so those are skipped. If
    // a listed widget were missing from the ring, the walk would come round and add List1 a second
    // time; the loop would still end and the comparison would fail.
    for (QWidget *w = form.List1; chain.size() < order.size(); w = w->nextInFocusChain())
        if (order.contains(w))
            chain << w;
    QCOMPARE(chain, order);
}

void MainWindowTest::menusAfterShowing()
{
    Form1 form(silentEngine);
    QCOMPARE(form.op->title(), QString("OPTIONS"));
    QCOMPARE(form.SKIN->title(), QString("SKIN"));
    QStringList skins;
    for (QAction *a : form.SKIN->actions())
        skins << a->text();
    QCOMPARE(skins, QStringList({"DEFAULT", "SKIN1", "SKIN2", "SKIN3", "SKIN4", "SKIN5"}));
    QCOMPARE(form.mnus->title(), QString("s"));
    QCOMPARE(form.mnueq->text(), QString("EQULIZER"));
    QCOMPARE(form.j->text(), QString("JUMP"));
    // Covers the entries on the bar and those inside the two menus: each is a plain, enabled
    // command with no shortcut or check mark.
    for (QAction *a : form.menuBar()->actions() + form.SKIN->actions() + form.mnus->actions()) {
        QVERIFY(a->shortcut().isEmpty());
        QVERIFY(!a->isCheckable());
        QVERIFY(a->isEnabled());
    }

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Read only after showing, since visibility on the bar is what this part tests: "OPTIONS"
    // alone may remain, although the "s" menu and its items still exist.
    QStringList onBar;
    for (QAction *a : form.menuBar()->actions())
        if (a->isVisible())
            onBar << a->text();
    QCOMPARE(onBar, QStringList({"OPTIONS"}));
    // The hidden menu's items stay usable.
    QVERIFY(form.mnueq->isEnabled() && form.j->isEnabled());
}

void MainWindowTest::timersAtCreation()
{
    Form1 form(silentEngine);
    QCOMPARE(form.Timer1->Interval(), 10);
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Timer2->Interval(), 100);
    QVERIFY(form.Timer2->Enabled());
    // An interval of 0 does not clear Enabled: the two properties are kept apart, and Timer3
    // starts with both.
    QCOMPARE(form.Timer3->Interval(), 0);
    QVERIFY(form.Timer3->Enabled());
}

void MainWindowTest::firstTickCreatesTheEngine()
{
    int made = 0;
    Form1 form([&made] { ++made; return silentEngine(); });
    // The constructor must not call the factory; the engine is made later, from the event loop.
    QVERIFY(!form.hasEngine());
    QTRY_VERIFY_WITH_TIMEOUT(form.hasEngine(), 1000);
    // At the 10 ms interval of Timer1 this leaves time for several more ticks, and the count shows
    // that they do not make a second engine.
    QTest::qWait(50);
    QCOMPARE(made, 1);
}

void MainWindowTest::activationStopsLevelBars()
{
    Form1 form(silentEngine);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The first activation, on showing, already switches Timer2 off. The later steps switch it on
    // again by hand and use it as a marker for whether the activation step ran.
    QVERIFY(!form.Timer2->Enabled());

    // Coming back from another window of the program stops the bars.
    form.Timer2->setEnabled(true);
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Losing the focus alone changes nothing; the bars stop when the window gets it back.
    QVERIFY(form.Timer2->Enabled());
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(!form.Timer2->Enabled());

    // A dialog closing hands the focus back: that is no return from another window.
    form.Timer2->setEnabled(true);
    // Same round trip as with the plain window above, but through a QDialog that closes before the
    // main window is activated, so this time the marker must stay on.
    QDialog box;
    box.show();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.close();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.Timer2->Enabled());
}

void MainWindowTest::popupOnRightButtonMoveOverSurfaceOnly()
{
    Form1 form(silentEngine);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The last member is the message printed when a case fails, since all cases run inside one
    // test function.
    struct Case { QWidget *target; Qt::MouseButtons buttons; bool opens; const char *what; };
    const Case cases[] = {
        {form.surface(), Qt::RightButton, true, "right button over the surface"},
        {form.Shape1, Qt::RightButton, true, "over a frame, which is part of the surface"},
        {form.surface(), Qt::LeftButton, false, "left button"},
        {form.surface(), Qt::LeftButton | Qt::RightButton, false, "left and right together"},
        {form.surface(), Qt::NoButton, false, "no button"},
        {form.List1, Qt::RightButton, false, "over the list"},
        {form.Command2, Qt::RightButton, false, "over a button"},
        {form.ProgressBar2, Qt::RightButton, false, "over a bar"},
        {form.Slider1, Qt::RightButton, false, "over the slider"},
    };
    for (const Case &c : cases) {
        bool opened = false;
        // Set before the event is sent, as the menu may hold sendEvent() until it is closed. The
        // wait of 150 ms below outlasts these 100 ms, so the lambda has run before the variable it
        // refers to goes out of scope.
        QTimer::singleShot(100, [&opened] { opened = closeOpenPopup(); });
        // A free spot of the surface, inside the level bars' frame but on no bar.
        const QPoint free(150, 20);
        // The case for Shape1 is sent to the surface at a point within the frame. In pixels the
        // frame spans x from 8 to 176 and y from 0 to 96, and the rightmost level bar inside it
        // ends at x = 144, so (150, 20) is in the frame and clear of the bars.
        QWidget *target = c.target == form.Shape1 ? form.surface() : c.target;
        const QPoint at = target == form.surface() ? free : target->rect().center();
        // A move has no button that caused it, so that argument is NoButton and the held buttons
        // go in the next one. Shift is held in every case, so the cases that open the menu also
        // show that a modifier does not prevent it.
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, c.buttons,
                         Qt::ShiftModifier);
        QApplication::sendEvent(target, &move);
        QTest::qWait(150);
        QVERIFY2(opened == c.opens, c.what);
    }
    // The pop-up is the "s" menu with its two items.
    QCOMPARE(form.mnus->actions(), QList<QAction *>({form.mnueq, form.j}));
}

// A right press without a move opens nothing, nor does a right click on a scroll bar, which
// would offer Qt's own menu: the value and the read-out stay as they were.
void MainWindowTest::rightPressOpensNothing()
{
    Form1 form(&FakeEngine::make);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    Form4 panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // A known text in the read-out, so that a scroll bar handler writing to it would show in the
    // last check.
    form.Label2->setText(QStringLiteral("Center"));
    QList<QWidget *> targets = {form.surface(), form.HScroll1, form.HScroll2};
    for (QScrollBar *band : {panel.VScroll1, panel.VScroll2, panel.VScroll3, panel.VScroll4,
                             panel.VScroll5, panel.VScroll6})
        targets << band;
    for (QWidget *target : targets) {
        // Null for the surface, which has no value to compare; the scroll bars are checked for an
        // unchanged value as well.
        auto *bar = qobject_cast<QScrollBar *>(target);
        const int before = bar ? bar->value() : 0;
        bool opened = false;
        // Started before the press for the same reason as in the move test, and again shorter than
        // the wait that follows.
        QTimer::singleShot(150, [&opened] { opened = closeOpenPopup(); });
        const QPoint at = target == form.surface() ? QPoint(150, 20) : target->rect().center();
        QTest::mousePress(target, Qt::RightButton, {}, at);
        QTest::mouseRelease(target, Qt::RightButton, {}, at);
        QTest::qWait(200);
        QVERIFY2(!opened, qPrintable(target->objectName()));
        if (bar)
            QCOMPARE(bar->value(), before);
    }
    QCOMPARE(form.Label2->text(), QString("Center"));
}

// Only a return from another window of the program is an activation: a window that is not
// the program's (as another application's) taking the focus and giving it back runs nothing.
void MainWindowTest::returnFromAnotherApplicationIsNoActivation()
{
    Form1 form(silentEngine);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Timer2->setEnabled(true);
    // A bare QWindow has no QWidget behind it, so while it has the focus no widget window of the
    // program is active, just as when another application is in front.
    QWindow foreign;
    foreign.show();
    foreign.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&foreign));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.Timer2->Enabled());
}

void MainWindowTest::windowsSeenWhole_data()
{
    QTest::addColumn<QRect>("window");
    QTest::addColumn<QRect>("seen");
    // Must match the screen rectangle that windowsSeenWhole() passes; the expected places are
    // worked out from it.
    const QRect screen(0, 0, 640, 512);
    QTest::newRow("inside") << QRect(207, 23, 414, 227) << QRect(207, 23, 414, 227);
    // The bottom edge would be at 475 + 165 = 640, past 512, so the top moves up to 512 - 165 =
    // 347 and x stays. The next row does the same sideways: 640 - 100 = 540.
    QTest::newRow("off the bottom") << QRect(199, 475, 196, 165) << QRect(199, 347, 196, 165);
    QTest::newRow("off the right") << QRect(600, 10, 100, 50) << QRect(540, 10, 100, 50);
    QTest::newRow("above the top") << QRect(10, -5, 100, 50) << QRect(10, 0, 100, 50);
    // A window that cannot fit keeps its size and goes to the top left corner, so its upper left
    // part is what remains in view.
    QTest::newRow("larger than the screen") << QRect(10, 10, 700, 600) << QRect(0, 0, 700, 600);
}

// A window whose place would put it partly off the available screen is moved just enough.
void MainWindowTest::windowsSeenWhole()
{
    QFETCH(QRect, window);
    QFETCH(QRect, seen);
    QCOMPARE(seenWhole(window, QRect(0, 0, 640, 512)), seen);
}

// Closing the notice through the window manager ends the program; the main window and the
// engine are never made.
void MainWindowTest::noticeClosedByTheWindowManagerEndsAll()
{
    // Made on the heap because the notice deletes itself once closed; the QPointer turns null when
    // that happens.
    QPointer<Form5> notice = new Form5;
    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    // Closes through the native window handle, the way a window manager's request arrives, instead
    // of calling close() on the widget.
    QVERIFY(notice->windowHandle()->close());
    // The deletion may come only after the event loop has run, so the check is repeated until it
    // holds.
    QTRY_VERIFY(notice.isNull());
    QVERIFY(!Form1::hasDefaultInstance());
    // No window stays to keep the program alive.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!window->isVisible());
}

void MainWindowTest::command7DoesNothing()
{
    int made = 0;
    Form1 form([&made] { ++made; return silentEngine(); });
    // With Timer1 off, no tick can make an engine, so the count would rise only through the click.
    form.Timer1->setEnabled(false);
    const QString before = form.Label2->text();
    QTest::mouseClick(form.Command7, Qt::LeftButton);
    QCOMPARE(made, 0);
    QCOMPARE(form.Label2->text(), before);
    QCOMPARE(form.windowTitle(), QString("ZEV PLAYER"));
}

void MainWindowTest::terminationStopsTheEngine()
{
    // A real GstEngine that counts calls to Stop() and then passes them on. The counter pointer
    // starts as null, so the factory must set it before the engine is handed over.
    struct StopCounter : GstEngine {
        using GstEngine::GstEngine;
        bool Stop() override { ++*stops; return GstEngine::Stop(); }
        int *stops = nullptr;
    };
    // Declared before the form so that it outlives the form and the engine that points to it.
    int stops = 0;
    Form1 form([&stops] {
        auto e = std::make_unique<StopCounter>(postToMainThread(), GstEngine::Setup{fakeSinks(false)});
        e->stops = &stops;
        return e;
    });
    form.Timer1->setEnabled(false);
    // Terminating with no engine must neither fail nor create one just to stop it.
    form.Form_Terminate();
    QVERIFY(!form.hasEngine());
    // Asking for the engine creates it on demand. The second termination then stops it, and the
    // total of 1 shows that the first one stopped nothing.
    form.engine();
    form.Form_Terminate();
    QCOMPARE(stops, 1);
}

void MainWindowTest::noticeText()
{
    Form5 notice;
    const QString text = notice.Label1->text();
    // The length together with the three fragments below pins the spacing as well as the words:
    // the run of 49 spaces and the uneven gaps are part of the text.
    QCOMPARE(text.size(), 306);
    QVERIFY(text.startsWith("NOTE:FOR THIS PROJECT IS NOT INCOMPLETED"));
    QVERIFY(text.contains("THE AUTHOR SO  COMMING SOON .THIS"));
    QVERIFY(text.endsWith("CORPORATION" + QString(49, ' ') + "BY AUTHOR :R.TALVIN."));
    QVERIFY(notice.Label1->wordWrap());
    QVERIFY(notice.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(notice.geometry(), QRect(278, 195, 282, 175));
    QCOMPARE(notice.Label1->geometry(), QRect(16, 24, 249, 121));

    // Shown under a desktop font too large for the label, the note still fits it whole.
    QFont large = QApplication::font();
    // Set before showing, because it is on showing that the notice reduces the font until the text
    // fits the label.
    large.setPointSizeF(12);
    notice.Label1->setFont(large);
    notice.show();
    QVERIFY(notice.Label1->font().pointSizeF() < 12);
    // Measures the text wrapped to the label's width of 249 pixels; the height needed may not
    // exceed the 121 pixels there are.
    const QRect box(QPoint(0, 0), notice.Label1->size());
    QVERIFY(QFontMetrics(notice.Label1->font())
                .boundingRect(box, Qt::TextWordWrap, text)
                .height()
            <= box.height());
}

void MainWindowTest::noticeKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    // What counts is whether the key produces text, not whether it can be printed: Esc and
    // Backspace carry a control character and open the main window, while arrows, F1 and Shift
    // carry none and leave the notice up.
    QTest::newRow("letter") << int(Qt::Key_A) << "a" << true;
    QTest::newRow("digit") << int(Qt::Key_7) << "7" << true;
    QTest::newRow("space") << int(Qt::Key_Space) << " " << true;
    QTest::newRow("Enter") << int(Qt::Key_Return) << "\r" << true;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << "\x1b" << true;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << "\b" << true;
    QTest::newRow("arrow") << int(Qt::Key_Left) << "" << false;
    QTest::newRow("F1") << int(Qt::Key_F1) << "" << false;
    QTest::newRow("Shift alone") << int(Qt::Key_Shift) << "" << false;
}

void MainWindowTest::noticeKeys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(bool, opens);
    // Each row needs a start without a main window; the deletion at the end of an opening row
    // provides that for the next one.
    QVERIFY(!Form1::hasDefaultInstance());

    QPointer<Form5> notice = new Form5;
    notice->show();
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    // A mouse click must not dismiss the notice; only a key does.
    QTest::mouseClick(notice, Qt::LeftButton);
    QVERIFY(!Form1::hasDefaultInstance());

    // Built by hand so that the text is exactly the row's, independent of keyboard layout.
    // sendEvent() delivers it at once, so the result can be checked on the next line.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(notice, &press);
    QCOMPARE(Form1::hasDefaultInstance(), opens);
    if (opens) {
        QVERIFY(Form1::defaultInstance()->isVisible());
        // The notice goes away by itself after opening the main window, possibly not until the
        // event loop runs.
        QTRY_VERIFY(notice.isNull());
        Form1::defaultInstance()->Timer1->setEnabled(false);
        delete Form1::defaultInstance();
    } else {
        QVERIFY(notice->isVisible());
        // Here the notice is still open and nothing else will delete it, so the test does.
        delete notice;
    }
}

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
