#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <optional>

class Form1;
class MprisPlayer;
class QWidget;

// The player on the session bus as a desktop media player, so that media keys, the panel's
// sound applet and playerctl reach it. Until the main window has been opened it shows a
// stopped player that takes no commands.
class MprisService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char *PlayerInterface = "org.mpris.MediaPlayer2.Player";

    // The program's way in: once the notice has been painted, so the bus never holds up the
    // start, the service goes on the session bus and follows the main window from when it is
    // opened. Without a session bus the player simply goes without, silently.
    static void startAfterShown(QWidget *notice);

    MprisService(QDBusConnection bus, QWidget *notice);

    // Exports the object and takes the player's bus name, or one for this copy of the program
    // when another copy holds it; false when the bus refuses both.
    bool start();
    QString busName() const;

    // Follows form from now on; it counts as opened once it has been shown.
    void follow(Form1 *form);
    // The main window once it has been opened, else null.
    Form1 *player() const;
    QWidget *notice() const;

    // Answers the call with an error instead of the method's reply.
    void refuse(const QDBusMessage &call, const QString &error, const QString &text);
    // Announces the new values of properties of an interface on the object: at once, unless
    // an announcement (this or a seek) went out within the last quarter second; then with
    // the next one.
    void propertiesChanged(const QString &interface, const QVariantMap &changed);

private:
    void announce(const QString &interface, const QVariantMap &changed);
    void announceSeek(qlonglong position);
    void announceHeld();
    void announceAll();
    void announceTrack();
    void announceMetadata();
    QVariantMap abilities() const;
    void announceAbilities();

    QDBusConnection m_bus;
    QString m_busName;
    QPointer<QWidget> m_notice;
    QPointer<Form1> m_form;
    MprisPlayer *m_player;
    // CanPlay, CanSeek and CanGoNext as last announced.
    QVariantMap m_abilities;
    // A burst of changes or seeks (an engine that flips its state thousands of times a second)
    // reaches the desktop as a few announcements with the latest values: what came while
    // m_hold runs is held here. Nothing runs while nothing changes.
    QTimer m_hold;
    QMap<QString, QVariantMap> m_held;
    std::optional<qlonglong> m_heldSeek;
};
