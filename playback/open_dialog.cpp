#include "playback/open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <malloc.h>

QStringList OpenDialog::nameFilters() const
{
    const QStringList segments = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i < segments.size(); i += 2) {
        const QString &description = segments[i];
        if (i + 1 < segments.size())
            filters << description + QStringLiteral(" (") + segments[i + 1] + QLatin1Char(')');
        else if (!description.isEmpty())
            filters << description + QStringLiteral(" (") + description + QLatin1Char(')');
    }
    return filters;
}

bool OpenDialog::ShowOpen(QWidget *parent)
{
    // Qt's dialog, whatever its options, saves the folders visited and its layout to the user's
    // Qt settings (QtProject.conf) as it closes. The player keeps no settings: the user's Qt
    // settings lie in a place that cannot be a folder, so nothing is read or written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    // The desktop's own dialog (GNOME's, KDE's, the desktop portal's) wherever Qt's platform
    // theme offers one, with the user's bookmarks and recent files; Qt's own where none is.
    const QString chosen = choose(parent);
    // The dialog's icons, folder listings and threads are gone with it, but the C library
    // keeps the memory they freed for the process: given back now, not held while playing.
    malloc_trim(0);
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    FileTitle = QFileInfo(FileName).fileName();
    return true;
}

QString OpenDialog::choose(QWidget *parent) const
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters());
    if (!FileName.isEmpty())
        dialog.setDirectory(QFileInfo(FileName).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
