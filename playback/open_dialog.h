#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The main window's file-open dialog. Filter holds "description|pattern|..." pairs; a lone
// last segment is a pattern of its own. FileName (full path) and FileTitle (name without
// folder) keep their values from one use to the next; a cancel leaves them as they were.
class OpenDialog
{
public:
    QString Filter;
    QString FileName;
    QString FileTitle;

    // Shows the dialog modally, the first filter in force; false when the user cancelled.
    bool ShowOpen(QWidget *parent);

private:
    // Filter as Qt name filters, in order. Qt takes the last parenthesised group of each as
    // its patterns, so the pattern goes there whatever the description holds; a lone pattern
    // gets the group too, as the desktop portal's dialog skips a filter without one.
    QStringList nameFilters() const;
    // The file the user chose, empty when they cancelled.
    QString choose(QWidget *parent) const;
};
