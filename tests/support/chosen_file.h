#pragma once

#include "support/modal_closer.h"

class Form1;
class QString;

// Leaves the main window as its open command does once the user has chosen path in the
// dialog: the dialog's results, a playlist entry keeping the full path, and `file`. For names
// no dialog would let through (a folder, a FIFO, a name with a newline) and for runs that
// open hundreds of files.
void chooseFile(Form1 &form, const QString &path);

// Chooses path through the open command's dialog, typed into it as a user would.
void chooseThroughDialog(Form1 &form, const QString &path);

// Presses ">", waits for the engine's verdict and answers its message boxes, each left up for holdMs as for a user who reads
// it; returns them.
QList<ModalCloser::Box> playAndAnswer(Form1 &form, int holdMs = 300);
