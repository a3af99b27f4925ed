#include "main_window/form1.h"

void Form1::HScroll2_Change() {}
void Form1::HScroll1_Change() {}
void Form1::Label1_Click() {}
