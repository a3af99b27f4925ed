#pragma once

#include <QPoint>

class QScrollBar;
class QSlider;

// Where the centre of the slider's thumb stands when the slider holds value: the point a user
// grabs, and the point a click that sets the thumb under the pointer aims at.
QPoint thumbCentre(const QSlider *slider, int value);

// Where the centre of a scroll bar's thumb stands now.
QPoint thumbCentre(const QScrollBar *bar);
