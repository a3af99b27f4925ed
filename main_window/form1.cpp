/*
 * Builds the main window, wires its signals to handlers, and manages the life of the one shared
 * window and its engine. The constructor makes the controls, menus and timers before it connects
 * anything. Handlers reach playback through engine(), so no engine is loaded until a caller asks
 * for one. Focus changes go through windowActivated, which decides whether Form_Activate runs; the
 * first showing calls it directly and records the window as active. The shared window is made by
 * defaultInstance() and ended by releaseDefaultInstance().
 */
#include "main_window/form1.h"

#include "controls/label.h"
#include "controls/placement.h"
#include "controls/progress_bar.h"
#include "controls/shape.h"
#include "controls/surface.h"
#include "controls/timer.h"
#include "controls/units.h"
#include "engine/client/engine_loader.h"
#include "skins/image_list.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QWindow>

namespace {

// A QPointer turns null when its window is destroyed by whatever route, so the null tests below
// stay right and defaultInstance() can then build a new window.
QPointer<Form1> g_defaultInstance;

QFont transportFont()
{
    QFont font(QStringLiteral("Sans Serif"));
    // The size is fractional: setPointSize takes whole numbers and would cut 9.75 to 9.
    font.setPointSizeF(9.75);
    font.setBold(true);
    return font;
}

} // namespace

Form1::Form1(EngineFactory engineFactory)
    : m_engineFactory(std::move(engineFactory))
{
    // Calling an empty std::function throws, so a missing factory is replaced here. The
    // replacement loads nothing until engine() calls it.
    if (!m_engineFactory)
        m_engineFactory = [] { return loadDesktopEngine(postToMainThread()); };

    setWindowTitle(QStringLiteral("ZEV PLAYER"));
    // CustomizeWindowHint turns off the default title-bar hints, so the title and the close button
    // have to be asked for by name.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // Qt leaves tool windows out of its last-window rule unless asked.
    setAttribute(Qt::WA_QuitOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/resources/icon.png")));

    // The surface comes first because buildControls makes it the parent of the controls.
    m_surface = new Surface(Qt::white, this);
    setCentralWidget(m_surface);
    buildControls();
    buildMenus();

    Timer1 = new Timer(10, true, this);
    Timer2 = new Timer(100, true, this);
    Timer3 = new Timer(0, true, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer3->setObjectName(QStringLiteral("Timer3"));
    ImageList1 = std::make_unique<ImageList>();

    // Connecting last means that each sender pointer is set, and that ranges and values given
    // while building reach no handler.
    connectHandlers();

    // The inside area, below the menu bar, stands with its top-left corner at (3105, 630)
    // twips on the screen.
    const int menuHeight = menuBar()->sizeHint().height();
    // The window's geometry includes the menu bar, so the top edge moves up by the bar's height
    // and the bottom stays. With a bar 20 high, the rectangle starts 20 higher and is 20 taller,
    // which leaves the surface its full size. The size hint is used because the bar has not been
    // laid out before the first show.
    const QRect inside(twips(3105), twips(630), twips(6210), twips(3120));
    setGeometry(onScreen(inside.adjusted(0, -menuHeight, 0, 0)));
}

// Defined here rather than in the header, where ImageList is only declared: destroying the
// unique_ptr needs the complete type.
Form1::~Form1() = default;

void Form1::buildControls()
{
    QWidget *s = m_surface;
    List1 = place(new QListWidget(s), "List1", 3480, 0, 2655, 645);
    Command1 = place(new QPushButton(QStringLiteral("Open"), s), "Command1", 3480, 840, 735, 255);

    // The button field is a reference to the pointer member, so the loop's assignment fills in
    // Command2 to Command6 themselves.
    struct Transport {
        QPushButton *&button; const char *name; const char *caption; int left; const char *tip;
    };
    // Rows follow the button numbers, not the screen: Command5 at 840 stands left of Command4 at
    // 1200. The left edges are 360 apart and the buttons 375 wide, so neighbours overlap by 15
    // twips.
    const Transport transport[] = {
        {Command2, "Command2", ">", 120, "PLAY BUTTON"},
        {Command3, "Command3", "II", 480, "PASUE BUTTON"},
        {Command4, "Command4", ">>", 1200, "NEXT PLAYSELECTION"},
        {Command5, "Command5", "<<", 840, "PREVIOUS PLAY SELECTON"},
        {Command6, "Command6", "O", 1560, "STOM"},
    };
    for (const Transport &t : transport) {
        t.button = place(new QPushButton(QString::fromLatin1(t.caption), s), t.name, t.left, 1560,
                         375, 495);
        t.button->setFont(transportFont());
        t.button->setToolTip(QString::fromLatin1(t.tip));
    }

    Slider1 = place(new QSlider(Qt::Horizontal, s), "Slider1", 0, 2160, 3135, 375);
    Slider1->setRange(0, 10);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setTickPosition(QSlider::TicksBelow);

    Command7 = place(new QPushButton(QStringLiteral("R"), s), "Command7", 1920, 1560, 375, 495);
    Label1 = place(new Label(QStringLiteral("MUTE"), s), "Label1", 4560, 2160, 495, 255);
    Label2 = place(new Label(s), "Label2", 4320, 1800, 1695, 375);
    m_surface->keepTextReadable(Label1);
    m_surface->keepTextReadable(Label2);

    ProgressBar1 = place(new ProgressBar(s), "ProgressBar1", 2880, 120, 255, 735);
    ProgressBar2 = place(new ProgressBar(s), "ProgressBar2", 840, 480, 255, 855);
    ProgressBar3 = place(new ProgressBar(s), "ProgressBar3", 1920, 720, 255, 615);
    ProgressBar4 = place(new ProgressBar(s), "ProgressBar4", 480, 720, 255, 615);
    ProgressBar5 = place(new ProgressBar(s), "ProgressBar5", 1560, 480, 255, 855);
    ProgressBar6 = place(new ProgressBar(s), "ProgressBar6", 1200, 240, 255, 1095);
    for (ProgressBar *bar : {ProgressBar1, ProgressBar2, ProgressBar3, ProgressBar4, ProgressBar5,
                             ProgressBar6}) {
        bar->setOrientation(Qt::Vertical);
        bar->setRange(0, 100);
        // A new QProgressBar has no value yet and sits below its minimum. Setting 0 brings it
        // level with floatValue(), which starts at 0.
        bar->setValue(0);
        bar->setTextVisible(false);
    }
    // The level bars are drawn in blocks; the position bar fills smoothly.
    for (ProgressBar *bar : {ProgressBar2, ProgressBar3, ProgressBar4, ProgressBar5, ProgressBar6})
        bar->setSegmented(true);

    HScroll1 = place(new QScrollBar(Qt::Horizontal, s), "HScroll1", 4440, 2640, 1575, 255);
    // The value starts at 0, so this thumb begins in the middle of its range, while that of
    // HScroll2 begins at its left end.
    HScroll1->setRange(-5000, 5000);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    HScroll2 = place(new QScrollBar(Qt::Horizontal, s), "HScroll2", 4440, 2400, 1575, 255);
    HScroll2->setRange(0, 2500);
    HScroll2->setSingleStep(1);
    HScroll2->setPageStep(10);
    // A thumb drag changes the value once, when the thumb is let go; the keys move them too.
    // (Qt's scroll bars take the right arrow key as a step down unless told otherwise.)
    for (QScrollBar *bar : {HScroll1, HScroll2}) {
        bar->setTracking(false);
        // A QScrollBar takes no focus by default, and without focus it gets no key presses.
        bar->setFocusPolicy(Qt::StrongFocus);
        bar->setInvertedControls(false);
        // Qt's own scroll-bar menu would move the value behind the handler's back.
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
    }

    Command8 = place(new QPushButton(s), "Command8", 120, 2880, 255, 195);
    Command9 = place(new QPushButton(s), "Command9", 360, 2880, 255, 195);

    Shape1 = place(new Shape(Shape::Kind::Rectangle, s), "Shape1", 120, 0, 2535, 1455);
    Shape2 = place(new Shape(Shape::Kind::Rectangle, s), "Shape2", 4200, 1680, 1935, 1335);
    // The shapes are made last and would lie on top of their siblings. Lowering them puts Shape1
    // behind ProgressBar2 to ProgressBar6, and Shape2 behind the labels and scroll bars it frames.
    Shape1->lower();
    Shape2->lower();

    QWidget *tabOrder[] = {List1, Command1, Command2, Command3, Command4, Command5, Command6,
                           Slider1, Command7, Label1, Label2, ProgressBar1, ProgressBar2,
                           ProgressBar3, ProgressBar4, ProgressBar5, ProgressBar6, HScroll1,
                           HScroll2, Command8, Command9};
    // Each call puts one widget right after the one before it, so the pairs must run from front to
    // back: List1 to Command1, then Command1 to Command2, and so on.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void Form1::buildMenus()
{
    op = menuBar()->addMenu(QStringLiteral("OPTIONS"));
    SKIN = op->addMenu(QStringLiteral("SKIN"));
    DEFAULT = SKIN->addAction(QStringLiteral("DEFAULT"));
    sk1 = SKIN->addAction(QStringLiteral("SKIN1"));
    Sk2 = SKIN->addAction(QStringLiteral("SKIN2"));
    sk3 = SKIN->addAction(QStringLiteral("SKIN3"));
    sk4 = SKIN->addAction(QStringLiteral("SKIN4"));
    sk5 = SKIN->addAction(QStringLiteral("SKIN5"));

    // This menu serves twice: Form_Activate hides its entry in the bar, and Form_MouseMove opens
    // the same QMenu at the pointer.
    mnus = menuBar()->addMenu(QStringLiteral("s"));
    mnueq = mnus->addAction(QStringLiteral("EQULIZER"));
    j = mnus->addAction(QStringLiteral("JUMP"));

    // QObject is the base that menus and actions share, and it is enough for setting a name.
    const std::pair<QObject *, const char *> names[] = {
        {op, "op"}, {SKIN, "SKIN"}, {DEFAULT, "DEFAULT"}, {sk1, "sk1"}, {Sk2, "Sk2"},
        {sk3, "sk3"}, {sk4, "sk4"}, {sk5, "sk5"}, {mnus, "mnus"}, {mnueq, "mnueq"}, {j, "j"}};
    for (const auto &[item, name] : names)
        item->setObjectName(QString::fromLatin1(name));
}

void Form1::connectHandlers()
{
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &Form1::Command8_Click);
    connect(Command9, &QPushButton::clicked, this, &Form1::Command9_Click);

    connect(Timer1, &Timer::tick, this, &Form1::Timer1_Timer);
    connect(Timer2, &Timer::tick, this, &Form1::Timer2_Timer);
    // A click on the track, a key, the wheel, or letting go of the thumb after a drag, seeks.
    connect(Slider1, &QSlider::sliderReleased, this, &Form1::Slider1_Click);
    // The tooltip follows a thumb the user drags.
    connect(Slider1, &QSlider::sliderMoved, this, &Form1::positionDisplayMayChange);
    // Qt emits actionTriggered when the new slider position is known but value() still holds the
    // old one. A page step from 2 gives position 7 while value() is 2, so the handler is queued to
    // run once value() has caught up.
    connect(Slider1, &QSlider::actionTriggered, this, [this](int action) {
        // A move with the thumb held is a drag, which seeks when let go; the wheel moves the
        // thumb without holding it.
        if (action != QAbstractSlider::SliderMove || !Slider1->isSliderDown())
            QMetaObject::invokeMethod(this, &Form1::Slider1_Click, Qt::QueuedConnection);
    });

    connect(HScroll2, &QScrollBar::valueChanged, this, &Form1::HScroll2_Change);
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1_Change);
    connect(Label1, &Label::clicked, this, &Form1::Label1_Click);

    connect(mnueq, &QAction::triggered, this, &Form1::mnueq_Click);
    connect(j, &QAction::triggered, this, &Form1::j_Click);
    connect(DEFAULT, &QAction::triggered, this, &Form1::DEFAULT_Click);
    connect(sk1, &QAction::triggered, this, &Form1::sk1_Click);
    connect(Sk2, &QAction::triggered, this, &Form1::Sk2_Click);
    connect(sk3, &QAction::triggered, this, &Form1::sk3_Click);
    connect(sk4, &QAction::triggered, this, &Form1::sk4_Click);
    connect(sk5, &QAction::triggered, this, &Form1::sk5_Click);

    connect(m_surface, &Surface::mouseMoved, this, &Form1::Form_MouseMove);
    // The signal covers the whole program, so windowActivated also hears of windows other than
    // this one and has to sort them out.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &Form1::windowActivated);
}

Form1 *Form1::defaultInstance()
{
    if (!g_defaultInstance)
        g_defaultInstance = new Form1;
    return g_defaultInstance;
}

bool Form1::hasDefaultInstance()
{
    // Lets a caller ask about the window without creating it, as defaultInstance() would.
    return !g_defaultInstance.isNull();
}

void Form1::releaseDefaultInstance()
{
    if (!g_defaultInstance)
        return;
    // Stopping comes before the delete because Form_Terminate uses the engine the window owns. The
    // delete also clears the QPointer, so a second call returns at the test above.
    g_defaultInstance->Form_Terminate();
    delete g_defaultInstance;
}

MediaEngine &Form1::engine()
{
    if (!m) {
        // The factory must return an engine, as the result is used without a null test. Both
        // observers are added once, straight after creation, and may capture this because the
        // window owns the engine.
        m = m_engineFactory();
        m->Observe([this](const EngineEvent &event) { engineEvent(event); });
        m->Observe([this](const EngineEvent &event) { reportToDesktop(event); });
    }
    return *m;
}

bool Form1::hasEngine() const
{
    return m != nullptr;
}

Surface *Form1::surface() const
{
    return m_surface;
}

void Form1::windowActivated(QWindow *window)
{
    // Dialogs, message boxes and menus are not windows of the program in this sense: closing
    // one hands the focus back without the user coming back from elsewhere.
    QWidget *widget = nullptr;
    // The signal brings a QWindow, but the tests below need the widget's class and type, so the
    // widget that owns it is looked up.
    for (QWidget *topLevel : QApplication::topLevelWidgets())
        if (topLevel->windowHandle() == window)
            widget = topLevel;
    if (!widget || qobject_cast<QDialog *>(widget) || qobject_cast<QMenu *>(widget)
        || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
        return;
    // This must be worked out before m_lastActive is overwritten, or the comparison could never be
    // true. Going to a companion window and back runs Form_Activate; going to a dialog and back
    // does not, because the early return left m_lastActive on this window.
    const bool returning = window == windowHandle() && m_lastActive != window;
    m_lastActive = window;
    if (returning)
        Form_Activate();
}

void Form1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Being shown makes the window the active one, whether or not a window manager says so.
    if (!m_shownOnce) {
        m_shownOnce = true;
        // With the window already recorded as last active, the focus signal that follows the first
        // showing does not run Form_Activate a second time.
        m_lastActive = windowHandle();
        Form_Activate();
    }
}

void Form1::Form_Activate()
{
    // The bar shows a menu through its menuAction, so this removes the title while the QMenu
    // itself can still be opened.
    mnus->menuAction()->setVisible(false);
    Timer2->setEnabled(false);
}

void Form1::Form_MouseMove(Qt::MouseButtons buttons)
{
    // The test is for equality: the right button must be held alone while the pointer moves. Moves
    // with no button, or with left and right together, open nothing. exec returns only when the
    // menu has closed.
    if (buttons == Qt::RightButton)
        mnus->exec(QCursor::pos());
}

void Form1::Command7_Click()
{
}

// An engine never made has nothing to stop: quitting starts none.
void Form1::Form_Terminate()
{
    if (m)
        m->Stop();
}
