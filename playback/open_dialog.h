#pragma once

#include <QString>

class QWidget;

// The main window's file-open dialog. Filter is "description|pattern|..." pairs; FileName
// and FileTitle keep their values from one use to the next.
class OpenDialog
{
public:
    QString Filter;
    QString FileName;
    QString FileTitle;

    // Shows the dialog modally; false when the user cancelled.
    bool ShowOpen(QWidget *parent);
};
