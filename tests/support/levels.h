#pragma once

#include <QList>

class Form1;

// A full-scale sine of amplitude 0.5 (the fixtures' default): its RMS level in dB of full scale.
extern const double ToneDb;

// The five level bars' values, in the order the bar timer fills them.
QList<int> levelBars(const Form1 &form);
