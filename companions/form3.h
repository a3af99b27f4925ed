#pragma once

#include <QList>
#include <QWidget>

class Timer;

// The visualizer window.
class Form3 : public QWidget
{
    Q_OBJECT

public:
    Form3();
    ~Form3() override;

    // Every visualizer window now open, oldest first.
    static QList<Form3 *> openWindows();

    Timer *Timer1;
    Timer *Timer2;
};
