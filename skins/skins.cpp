#include "main_window/form1.h"

void Form1::DEFAULT_Click() {}
void Form1::sk1_Click() {}
void Form1::Sk2_Click() {}
void Form1::sk3_Click() {}
void Form1::sk4_Click() {}
void Form1::sk5_Click() {}
