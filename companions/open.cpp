#include "main_window/form1.h"

void Form1::Command8_Click() {}
void Form1::mnueq_Click() {}
void Form1::Command9_Click() {}
void Form1::j_Click() {}
