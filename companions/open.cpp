#include "main_window/form1.h"

#include "companions/form3.h"
#include "companions/form4.h"

// Companion windows open modeless and without an owner: the main window stays usable.

void Form1::Command8_Click()
{
    (new Form3)->show();
}

void Form1::mnueq_Click()
{
    (new Form3)->show();
}

void Form1::Command9_Click()
{
    Form4 *panel = Form4::defaultInstance();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void Form1::j_Click()
{
    (new Form4)->show();
}
