#include "companions/form3.h"

#include "main_window/timer.h"

namespace {
QList<Form3 *> g_open;
}

Form3::Form3()
{
    Timer1 = new Timer(100, false, this);
    Timer2 = new Timer(100, true, this);
    g_open.append(this);
}

Form3::~Form3()
{
    g_open.removeOne(this);
}

QList<Form3 *> Form3::openWindows()
{
    return g_open;
}
