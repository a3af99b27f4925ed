/*
 * Puts the player on the session bus and tells listeners what changes in it. The service is
 * created after the notice's first paint, claims a bus name and then follows the main window,
 * whose signals become PropertiesChanged and Seeked signals. Both kinds share one hold timer: a
 * change that finds it idle goes out at once and starts it, and changes during the hold are merged
 * and sent when it ends.
 */
#include "desktop/mpris_service.h"

#include "desktop/mpris_player.h"
#include "desktop/mpris_root.h"
#include "main_window/form1.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEvent>
#include <QListWidget>
#include <QWidget>

#include <utility>

namespace {

constexpr const char *PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char *BusName = "org.mpris.MediaPlayer2.zevplayer";
// The gap kept between bursts of signals: volume changes at 0, 100 and 200 ms give one signal at 0
// and one, with the last value, at 250.
constexpr int HoldMs = 250;

// Starts the service once the notice has been painted: it is on screen by then.
class AfterFirstPaint : public QObject
{
public:
    explicit AfterFirstPaint(QWidget *notice)
        : QObject(notice)
    {
        notice->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            QWidget *notice = static_cast<QWidget *>(watched);
            // Later paints must not start a second service.
            notice->removeEventFilter(this);
            // Queued, so the bus work waits until this paint has been handled. The QPointer turns
            // null if the notice is deleted before then.
            QMetaObject::invokeMethod(qApp, [notice = QPointer<QWidget>(notice)] { startOnSessionBus(notice); },
                                      Qt::QueuedConnection);
            // The filter is still running here, so it cannot be deleted on the spot.
            deleteLater();
        }
        return false;
    }

private:
    static void startOnSessionBus(QPointer<QWidget> notice);
};

void AfterFirstPaint::startOnSessionBus(QPointer<QWidget> notice)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *service = new MprisService(bus, notice);
    // Owned by the application rather than the notice, since the service has to outlive the
    // notice.
    service->setParent(qApp);
    if (!service->start()) {
        delete service;
        return;
    }
    // The notice opens the main window and then goes; the main window is there from then on.
    if (Form1::hasDefaultInstance())
        service->follow(Form1::defaultInstance());
    else if (notice)
        QObject::connect(notice, &QObject::destroyed, service, [service] {
            // Asked only once the notice is gone; without a main window there is nothing to
            // follow.
            if (Form1::hasDefaultInstance())
                service->follow(Form1::defaultInstance());
        });
}

} // namespace

void MprisService::startAfterShown(QWidget *notice)
{
    // The notice owns the filter, so a notice that is never painted takes it along when it is
    // deleted.
    new AfterFirstPaint(notice);
}

MprisService::MprisService(QDBusConnection bus, QWidget *notice)
    : m_bus(std::move(bus))
    , m_notice(notice)
{
    // Both adaptors become children of this object, which is how ExportAdaptors finds them, so
    // they are made before start() registers it.
    new MprisRoot(this);
    m_player = new MprisPlayer(this);
    m_hold.setSingleShot(true);
    m_hold.setInterval(HoldMs);
    connect(&m_hold, &QTimer::timeout, this, &MprisService::announceHeld);
}

bool MprisService::start()
{
    // The object is registered before the name, so a client that sees the name appear already
    // finds the object behind it.
    if (!m_bus.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    // The plain name comes first; if it is taken, the process id makes a second one, such as
    // ".instance4711" at its end for process 4711.
    const QString names[] = {
        QString::fromLatin1(BusName),
        QString::fromLatin1(BusName) + QStringLiteral(".instance")
            + QString::number(QCoreApplication::applicationPid()),
    };
    for (const QString &name : names) {
        // Without queueing, a taken name is refused at once and the loop can try the next.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            m_bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_busName = name;
            return true;
        }
    }
    // No name was won, so the registration above is undone before the caller deletes the service.
    m_bus.unregisterObject(QString::fromLatin1(ObjectPath));
    return false;
}

QString MprisService::busName() const
{
    return m_busName;
}

void MprisService::follow(Form1 *form)
{
    m_form = form;
    connect(form, &Form1::playbackChanged, this, [this] {
        propertiesChanged(QString::fromLatin1(PlayerInterface),
                          {{QStringLiteral("PlaybackStatus"), m_player->playbackStatus()}});
        announceAbilities();
    });
    // Slots run in the order they were connected: the new track is announced before the abilities
    // that follow from it.
    connect(form, &Form1::playingFileChanged, this, &MprisService::announceTrack);
    connect(form, &Form1::playingFileChanged, this, &MprisService::announceAbilities);
    connect(form, &Form1::fileChosen, this, &MprisService::announceAbilities);
    connect(form->List1, &QListWidget::itemSelectionChanged, this, &MprisService::announceAbilities);
    // A file's length may be known only a moment after it starts.
    connect(form, &Form1::lengthChanged, this, &MprisService::announceMetadata);
    connect(form, &Form1::tagsChanged, this, &MprisService::announceMetadata);
    connect(form, &Form1::volumeChanged, this, [this] {
        propertiesChanged(QString::fromLatin1(PlayerInterface),
                          {{QStringLiteral("Volume"), m_player->volume()}});
    });
    // The window reports whole seconds and the bus counts microseconds, so 90 becomes 90000000.
    connect(form, &Form1::seeked, m_player,
            [this](int seconds) { announceSeek(qlonglong(seconds) * 1000000); });
    // Before the window has been shown player() is null, and the announcement would carry only the
    // answers given without a player.
    if (form->hasBeenShown())
        announceAll();
}

Form1 *MprisService::player() const
{
    // A main window that exists but has not been opened counts as no player.
    return m_form && m_form->hasBeenShown() ? m_form.data() : nullptr;
}

QWidget *MprisService::notice() const
{
    return m_notice;
}

// The main window has been opened: the player takes commands from now on.
void MprisService::announceAll()
{
    QVariantMap changed{
        {QStringLiteral("PlaybackStatus"), m_player->playbackStatus()},
        {QStringLiteral("Metadata"), m_player->metadata()},
        {QStringLiteral("Volume"), m_player->volume()},
    };
    for (const char *can : {"CanGoPrevious", "CanPause", "CanControl"})
        changed.insert(QString::fromLatin1(can), m_player->canControl());
    // Kept as the state last announced, against which announceAbilities() compares.
    m_abilities = abilities();
    changed.insert(m_abilities);
    propertiesChanged(QString::fromLatin1(PlayerInterface), changed);
}

QVariantMap MprisService::abilities() const
{
    return {{QStringLiteral("CanPlay"), m_player->canPlay()},
            {QStringLiteral("CanSeek"), m_player->canSeek()},
            {QStringLiteral("CanGoNext"), m_player->canGoNext()}};
}

// What can be done follows what is chosen, loaded and selected; only a change is news.
void MprisService::announceAbilities()
{
    if (!player())
        return;
    const QVariantMap now = abilities();
    QVariantMap changed;
    // A key not yet in m_abilities yields an invalid value, which differs from true and false
    // alike, so the first comparison reports every ability.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_abilities.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_abilities = now;
    if (!changed.isEmpty())
        propertiesChanged(QString::fromLatin1(PlayerInterface), changed);
}

void MprisService::announceTrack()
{
    // The number goes up first because the metadata read next contains the track id built from it.
    m_player->nextTrack();
    announceMetadata();
}

void MprisService::announceMetadata()
{
    propertiesChanged(QString::fromLatin1(PlayerInterface),
                      {{QStringLiteral("Metadata"), m_player->metadata()}});
}

void MprisService::refuse(const QDBusMessage &call, const QString &error, const QString &text)
{
    // Tells Qt to send no reply of its own, so the error below is the only answer to the call.
    call.setDelayedReply(true);
    m_bus.send(call.createErrorReply(error, text));
}

void MprisService::propertiesChanged(const QString &interface, const QVariantMap &changed)
{
    if (m_hold.isActive()) {
        // Merging by key keeps only the newest value: a volume of 0.5 and then 0.7 within one hold
        // is sent as 0.7.
        m_held[interface].insert(changed);
        return;
    }
    announce(interface, changed);
    m_hold.start();
}

void MprisService::announceSeek(qlonglong position)
{
    if (m_hold.isActive()) {
        // A later seek replaces an earlier one, as only the last position still holds.
        m_heldSeek = position;
        return;
    }
    emit m_player->Seeked(position);
    m_hold.start();
}

void MprisService::announceHeld()
{
    // Taken out before sending, so the next hold starts empty and nothing is sent twice.
    const QMap<QString, QVariantMap> held = std::exchange(m_held, {});
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        announce(it.key(), it.value());
    // Seeks follow the properties, so a listener hears of a new track before a position in it.
    const std::optional<qlonglong> seek = std::exchange(m_heldSeek, std::nullopt);
    if (seek)
        emit m_player->Seeked(*seek);
    // A new hold begins only if something was sent; after a quiet one the next change goes out at
    // once.
    if (!held.isEmpty() || seek)
        m_hold.start();
}

void MprisService::announce(const QString &interface, const QVariantMap &changed)
{
    // Qt does not send PropertiesChanged for an adaptor by itself, so the message is built by
    // hand.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(ObjectPath),
                                                     QString::fromLatin1(PropertiesInterface),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument would name properties changed without a value; it is empty because the
    // values are in the map.
    signal << interface << changed << QStringList();
    m_bus.send(signal);
}
