#include "desktop/mpris_root.h"

#include "desktop/mpris_service.h"
#include "main_window/form1.h"

#include <QWidget>

MprisRoot::MprisRoot(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

// The player has no command to end it: only its windows end it, as their user closes them.
bool MprisRoot::canQuit() const
{
    return false;
}

bool MprisRoot::canRaise() const
{
    return true;
}

bool MprisRoot::hasTrackList() const
{
    return false;
}

QString MprisRoot::identity() const
{
    return QStringLiteral("ZEV PLAYER");
}

QString MprisRoot::desktopEntry() const
{
    return QStringLiteral(ZEV_APP_ID);
}

QStringList MprisRoot::supportedUriSchemes() const
{
    return {QStringLiteral("file")};
}

// What the engine plays with GStreamer's base, good and libav plug-ins: MP3, WAV, MP4 and
// AAC, FLAC, Ogg Vorbis and Opus, WebM.
QStringList MprisRoot::supportedMimeTypes() const
{
    return {
        QStringLiteral("audio/mpeg"),      QStringLiteral("audio/x-wav"),
        QStringLiteral("audio/wav"),       QStringLiteral("audio/mp4"),
        QStringLiteral("audio/aac"),       QStringLiteral("audio/x-m4a"),
        QStringLiteral("audio/flac"),      QStringLiteral("audio/x-flac"),
        QStringLiteral("audio/ogg"),       QStringLiteral("audio/x-vorbis+ogg"),
        QStringLiteral("audio/x-opus+ogg"), QStringLiteral("audio/webm"),
        QStringLiteral("video/mp4"),
    };
}

// The program's front window: the notice until the main window has been opened. A minimised
// window comes back as it was before.
void MprisRoot::Raise()
{
    QWidget *front = m_service->player();
    if (!front)
        front = m_service->notice();
    if (!front)
        return;
    front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
    front->show();
    front->raise();
    front->activateWindow();
}

void MprisRoot::Quit()
{
}
