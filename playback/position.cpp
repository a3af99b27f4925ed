#include "main_window/form1.h"

void Form1::Timer1_Timer()
{
    engine().CurrentPosition();
}

void Form1::Slider1_Click() {}
void Form1::Timer2_Timer() {}
