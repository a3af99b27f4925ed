#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class ProgressBar;
class QPushButton;
class Shape;
class Surface;
class Timer;

// The visualizer window: thirteen bars, a frame of shapes and two dots that take a new
// colour ten times a second. Every window is a new one, discarded when it closes.
class Form3 : public QWidget
{
    Q_OBJECT

public:
    Form3();
    ~Form3() override;

    // Every visualizer window now open, oldest first.
    static QList<Form3 *> openWindows();
    // The colour a dot takes for the random number r, 0 <= r < 1.
    static QColor dotColour(float r);

    ProgressBar *ProgressBar1;
    ProgressBar *ProgressBar2;
    ProgressBar *ProgressBar3;
    ProgressBar *ProgressBar4;
    ProgressBar *ProgressBar5;
    ProgressBar *ProgressBar6;
    ProgressBar *ProgressBar7;
    ProgressBar *ProgressBar8;
    ProgressBar *ProgressBar9;
    ProgressBar *ProgressBar10;
    ProgressBar *ProgressBar11;
    ProgressBar *ProgressBar12;
    ProgressBar *ProgressBar13;
    Shape *Shape1;
    Shape *Shape2;
    Shape *Shape5;
    Shape *e1;
    Shape *e2;
    QPushButton *Command1;

    // Timer1 moves the bars, Timer2 recolours the dots.
    Timer *Timer1;
    Timer *Timer2;

    // The bars move ten times a second from startBars() until stopBars(); the player's play
    // and stop commands call them.
    void startBars();
    void stopBars();

    void Command1_Click();
    void Timer1_Timer();
    void Timer2_Timer();

private:
    void buildControls();

    Surface *m_surface;
    int lvl = 0;
};
