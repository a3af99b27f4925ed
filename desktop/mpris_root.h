/*
 * Offers facts about the application and a request to raise its window as D-Bus properties and
 * methods, through an adaptor attached to the service object.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

class MprisService;

// The player as an application: its name, its desktop entry, and bringing its window forward.
class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRoot(MprisService *service);

    bool canQuit() const;
    bool canRaise() const;
    bool hasTrackList() const;
    QString identity() const;
    QString desktopEntry() const;
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;

public slots:
    // Public slots of an adaptor are exported as D-Bus methods, so these names must keep their
    // exact spelling.
    void Raise();
    void Quit();

private:
    // Also the QObject parent, which deletes this adaptor with itself.
    MprisService *m_service;
};
