#include "playback/open_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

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
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters());
    if (!FileName.isEmpty())
        dialog.setDirectory(QFileInfo(FileName).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    FileTitle = QFileInfo(FileName).fileName();
    return true;
}
