#include "companions/form3.h"

#include "controls/placement.h"
#include "controls/progress_bar.h"
#include "controls/shape.h"
#include "controls/surface.h"
#include "controls/timer.h"
#include "controls/units.h"

#include <QIcon>
#include <QPushButton>

#include <random>

namespace {

QList<Form3 *> g_open;

// The program's one random generator. Its start state is fixed, so every run draws the same
// numbers; all visualizer windows draw from it in turn.
float Rnd()
{
    static std::mt19937 generator;
    // The top 24 bits fill a float's mantissa exactly, which keeps the result below 1.
    return static_cast<float>(generator() >> 8) / 16777216.0f;
}

// Title-bar text, the visualizer's background (system colour 9): the text drawn on the
// highlight, which is what the active title bar uses.
QColor titleTextColour(const QWidget *window)
{
    return window->palette().color(QPalette::Active, QPalette::HighlightedText);
}

// Window text (system colour 8).
QColor windowTextColour(const QWidget *window)
{
    return window->palette().color(QPalette::Active, QPalette::WindowText);
}

ProgressBar *newBar(const char *name, Qt::Orientation orientation, QWidget *parent, int left,
                    int top, int width, int height)
{
    auto *bar = place(new ProgressBar(parent), name, left, top, width, height);
    bar->setOrientation(orientation);
    bar->setRange(0, 100);
    bar->setFloatValue(0);
    bar->setTextVisible(false);
    bar->setSegmented(true);
    return bar;
}

} // namespace

Form3::Form3()
{
    setWindowTitle(QStringLiteral("TALVIN KORRIN"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // Qt leaves tool windows out of its last-window rule unless asked.
    setAttribute(Qt::WA_QuitOnClose);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/resources/icon.png")));

    // Every window opens at the same place, on top of those already open.
    const QRect inside = onScreen(QRect(twips(2985), twips(4200), twips(6330), twips(2955)));
    setGeometry(inside);
    setFixedSize(inside.size());

    m_surface = new Surface(titleTextColour(this), this);
    m_surface->setGeometry(rect());
    buildControls();

    Timer1 = new Timer(100, false, this);
    Timer2 = new Timer(100, true, this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer2->setObjectName(QStringLiteral("Timer2"));
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    connect(Timer1, &Timer::tick, this, &Form3::Timer1_Timer);
    connect(Timer2, &Timer::tick, this, &Form3::Timer2_Timer);

    g_open.append(this);
}

Form3::~Form3()
{
    g_open.removeOne(this);
}

void Form3::buildControls()
{
    QWidget *s = m_surface;
    // Shapes first: the bars and the button stand in front of them.
    Shape1 = place(new Shape(Shape::Kind::Rectangle, s), "Shape1", 120, 120, 2295, 2775);
    Shape2 = place(new Shape(Shape::Kind::Rectangle, s), "Shape2", 3720, 240, 2295, 2655);
    Shape5 = place(new Shape(Shape::Kind::Rectangle, s), "Shape5", 2520, 1320, 975, 975);
    e1 = place(new Shape(Shape::Kind::Oval, s), "e1", 2760, 1560, 135, 135);
    e2 = place(new Shape(Shape::Kind::Oval, s), "e2", 3120, 1560, 135, 135);
    for (Shape *dot : {e1, e2}) {
        dot->setBorderColor(QColor(255, 0, 0));
        dot->setFillColor(Qt::black);
    }

    ProgressBar2 = newBar("ProgressBar2", Qt::Vertical, s, 240, 360, 255, 2415);
    ProgressBar1 = newBar("ProgressBar1", Qt::Vertical, s, 600, 360, 255, 2415);
    ProgressBar4 = newBar("ProgressBar4", Qt::Vertical, s, 960, 360, 255, 2415);
    ProgressBar6 = newBar("ProgressBar6", Qt::Vertical, s, 1320, 360, 255, 2415);
    ProgressBar5 = newBar("ProgressBar5", Qt::Vertical, s, 1680, 360, 255, 2415);
    ProgressBar3 = newBar("ProgressBar3", Qt::Vertical, s, 2040, 360, 255, 2415);
    ProgressBar7 = newBar("ProgressBar7", Qt::Horizontal, s, 3840, 360, 2055, 255);
    ProgressBar8 = newBar("ProgressBar8", Qt::Horizontal, s, 3840, 840, 2055, 255);
    ProgressBar9 = newBar("ProgressBar9", Qt::Horizontal, s, 3840, 1200, 2055, 255);
    ProgressBar10 = newBar("ProgressBar10", Qt::Horizontal, s, 3840, 1680, 2055, 255);
    ProgressBar12 = newBar("ProgressBar12", Qt::Horizontal, s, 3840, 2040, 2055, 255);
    ProgressBar11 = newBar("ProgressBar11", Qt::Horizontal, s, 3840, 2400, 2055, 255);
    ProgressBar13 = newBar("ProgressBar13", Qt::Horizontal, s, 2640, 1920, 735, 255);

    Command1 = place(new QPushButton(s), "Command1", 2880, 2640, 375, 195);
}

QList<Form3 *> Form3::openWindows()
{
    return g_open;
}

QColor Form3::dotColour(float r)
{
    static const QColor palette[] = {QColor(0, 0, 0), QColor(0, 0, 128), QColor(0, 128, 0),
                                     QColor(0, 128, 128)};
    // r times 3 is exact in double precision, so only r = 0.5 lies halfway (1.5 gives 2).
    return palette[roundHalfEven(static_cast<double>(r) * 3).value_or(0)];
}

void Form3::startBars()
{
    Timer1->setInterval(100);
    Timer1->setEnabled(true);
}

void Form3::stopBars()
{
    Timer1->setEnabled(false);
}

void Form3::Command1_Click()
{
    close();
}

void Form3::Timer1_Timer()
{
    m_surface->setBackground(windowTextColour(this));
    for (ProgressBar *bar : {ProgressBar1, ProgressBar2, ProgressBar3, ProgressBar4, ProgressBar5,
                             ProgressBar6, ProgressBar7, ProgressBar8, ProgressBar9, ProgressBar10,
                             ProgressBar11, ProgressBar12, ProgressBar13}) {
        bar->setFloatValue(lvl);
        lvl += 10;
        if (lvl == 100)
            lvl = 0;
    }
}

void Form3::Timer2_Timer()
{
    e1->setFillColor(dotColour(Rnd()));
    e2->setFillColor(dotColour(Rnd()));
}
