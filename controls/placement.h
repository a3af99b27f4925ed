#pragma once

class QMessageBox;
class QRect;
class QWidget;

// Sets a control at its design place, measured in twips, under its design name: the name
// Qt's object lookup and accessibility tools know it by.
void placeControl(QWidget *control, const char *name, int left, int top, int width, int height);

template <typename Control>
Control *place(Control *control, const char *name, int left, int top, int width, int height)
{
    placeControl(control, name, left, top, width, height);
    return control;
}

// A window's rectangle moved just enough to lie whole within the available area (a rectangle
// larger than the area keeps its top-left corner inside it).
QRect seenWhole(const QRect &window, const QRect &available);
// The same on the available area of the screen the rectangle is meant for.
QRect onScreen(const QRect &window);

// Takes a smaller size of the control's font, down to 6 points, until its caption fits its
// width: the desktop's font may be wider than the one the box was measured with.
void fitCaption(QWidget *control);

// Widens a message box, which sizes itself to its text, so that a window manager has room to
// show its title whole beside the title bar's icon and buttons.
void keepTitleWhole(QMessageBox *box);
