#include "desktop/mpris_player.h"

#include "desktop/mpris_service.h"
#include "main_window/form1.h"
#include "controls/units.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The bar's position for full volume: the engine gets the position minus this.
constexpr int FullVolume = 2500;
constexpr double Microseconds = 1e6;

// Runs the command from the event loop once the call has been answered: the play command
// waits on its "NOW PLAYING " box, and the caller must not wait with it. While a window of
// the program waits for its user (that box, the open dialog), nothing starts a file.
void later(Form1 *form, void (Form1::*command)())
{
    QMetaObject::invokeMethod(
        form,
        [form, command] {
            if (!QApplication::activeModalWidget())
                (form->*command)();
        },
        Qt::QueuedConnection);
}

} // namespace

double volumeGain(int barValue)
{
    return std::pow(10.0, (barValue - FullVolume) / 100.0 / 20.0);
}

int volumeBarValue(double gain, int minimum, int maximum)
{
    if (!(gain > 0))
        return minimum;
    const double position = FullVolume + 2000.0 * std::log10(gain);
    return int(std::lround(std::clamp(position, double(minimum), double(maximum))));
}

MprisPlayer::MprisPlayer(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
}

QString MprisPlayer::playbackStatus() const
{
    const Form1 *form = m_service->player();
    switch (form ? form->playback() : Form1::Playback::Stopped) {
    case Form1::Playback::Playing:
        return QStringLiteral("Playing");
    case Form1::Playback::Paused:
        return QStringLiteral("Paused");
    case Form1::Playback::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Only the normal speed exists; a request for another is ignored, except that a rate of 0
// pauses, as the interface asks.
double MprisPlayer::rate() const
{
    return 1.0;
}

void MprisPlayer::setRate(double rate)
{
    if (rate == 0)
        Pause();
}

QDBusObjectPath MprisPlayer::trackId() const
{
    if (m_track == 0)
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    return QDBusObjectPath(QStringLiteral("/io/github/zevplayer/ZevPlayer/track/")
                           + QString::number(m_track));
}

void MprisPlayer::nextTrack()
{
    ++m_track;
}

QVariantMap MprisPlayer::metadata() const
{
    QVariantMap data{{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId())}};
    Form1 *form = m_service->player();
    if (!form || form->playingFile().isEmpty())
        return data;
    // The URL escapes the bytes of the name, which need not be UTF-8; the title shows it as text.
    QByteArray file = form->playingFile();
    if (!file.startsWith('/'))
        file = QFile::encodeName(QDir::currentPath()) + '/' + file;
    data.insert(QStringLiteral("xesam:url"), QString::fromLatin1("file://" + file.toPercentEncoding("/")));
    // The file's own tags where it has them (cleaned by the engine's client: plain text, never
    // markup); a file without a title keeps its name as the title.
    const TrackTags tags = form->playingTags();
    const auto text = [](const std::string &value) { return QString::fromStdString(value); };
    const auto texts = [&](const std::vector<std::string> &values) {
        QStringList list;
        for (const std::string &value : values)
            list << text(value);
        return list;
    };
    data.insert(QStringLiteral("xesam:title"), tags.title.empty()
                                                   ? QFileInfo(QFile::decodeName(file)).fileName()
                                                   : text(tags.title));
    if (!tags.artists.empty())
        data.insert(QStringLiteral("xesam:artist"), texts(tags.artists));
    if (!tags.album.empty())
        data.insert(QStringLiteral("xesam:album"), text(tags.album));
    if (!tags.albumArtists.empty())
        data.insert(QStringLiteral("xesam:albumArtist"), texts(tags.albumArtists));
    if (tags.trackNumber > 0)
        data.insert(QStringLiteral("xesam:trackNumber"), tags.trackNumber);
    if (tags.discNumber > 0)
        data.insert(QStringLiteral("xesam:discNumber"), tags.discNumber);
    if (!tags.genres.empty())
        data.insert(QStringLiteral("xesam:genre"), texts(tags.genres));
    if (!tags.date.empty())
        data.insert(QStringLiteral("xesam:contentCreated"), text(tags.date));
    if (const std::optional<double> length = form->length())
        data.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(*length * Microseconds)));
    return data;
}

double MprisPlayer::volume() const
{
    const Form1 *form = m_service->player();
    return form ? volumeGain(form->HScroll2->value()) : 1.0;
}

// Moves the volume bar as the user would, so its handler sets the engine and the read-out.
void MprisPlayer::setVolume(double gain)
{
    if (Form1 *form = m_service->player())
        form->HScroll2->setValue(volumeBarValue(gain, form->HScroll2->minimum(), form->HScroll2->maximum()));
}

qlonglong MprisPlayer::position() const
{
    Form1 *form = m_service->player();
    const std::optional<double> seconds = form ? form->position() : std::nullopt;
    return seconds ? qlonglong(std::llround(*seconds * Microseconds)) : 0;
}

bool MprisPlayer::canControl() const
{
    return m_service->player() != nullptr;
}

bool MprisPlayer::canPlay() const
{
    const Form1 *form = m_service->player();
    return form && (!form->file.isEmpty() || form->playback() != Form1::Playback::Stopped);
}

bool MprisPlayer::canSeek() const
{
    const Form1 *form = m_service->player();
    return form && !form->playingFile().isEmpty();
}

bool MprisPlayer::canGoNext() const
{
    const Form1 *form = m_service->player();
    return form && !form->List1->selectedItems().isEmpty();
}

void MprisPlayer::Next()
{
    if (canGoNext())
        m_service->player()->Command4_Click();
}

void MprisPlayer::Previous()
{
    if (Form1 *form = m_service->player())
        form->Command5_Click();
}

void MprisPlayer::Pause()
{
    if (Form1 *form = m_service->player())
        form->Command3_Click();
}

void MprisPlayer::PlayPause()
{
    Form1 *form = m_service->player();
    if (form && form->playback() == Form1::Playback::Playing)
        form->Command3_Click();
    else
        Play();
}

// A paused file goes on from where it stood; otherwise the chosen file starts as ">" starts
// it. Playing already, the file goes on undisturbed.
void MprisPlayer::Play()
{
    Form1 *form = m_service->player();
    if (!form || form->playback() == Form1::Playback::Playing)
        return;
    if (form->playback() == Form1::Playback::Paused)
        form->resume();
    else if (!form->file.isEmpty())
        later(form, &Form1::Command2_Click);
}

void MprisPlayer::Stop()
{
    if (Form1 *form = m_service->player())
        form->Command6_Click();
}

// The whole second nearest to where the offset leads, never before the start; past the end
// of the file is the next entry, as the interface asks.
void MprisPlayer::Seek(qlonglong offset)
{
    Form1 *form = canSeek() ? m_service->player() : nullptr;
    const std::optional<double> now = form ? form->position() : std::nullopt;
    if (!now)
        return;
    const double target = std::max(0.0, *now + offset / Microseconds);
    const std::optional<double> length = form->length();
    if (length && target > *length) {
        Next();
        return;
    }
    seekWithin(form, target, length);
}

// Only for the file playing now, and only within it; anything else is ignored, as the
// interface asks.
void MprisPlayer::SetPosition(const QDBusObjectPath &track, qlonglong position)
{
    Form1 *form = canSeek() ? m_service->player() : nullptr;
    if (!form || track != trackId() || position < 0)
        return;
    const std::optional<double> length = form->length();
    if (length && position > *length * Microseconds)
        return;
    seekWithin(form, position / Microseconds, length);
}

// The engine seeks in whole seconds; rounding must not carry a target past the file's end.
void MprisPlayer::seekWithin(Form1 *form, double seconds, std::optional<double> length)
{
    if (length)
        seconds = std::min(seconds, std::floor(*length));
    if (const std::optional<int> second = roundHalfEven(seconds))
        form->seekTo(*second);
}

// The file joins the playlist as if chosen in the open dialog, then the play command starts it.
void MprisPlayer::OpenUri(const QString &uri, const QDBusMessage &call)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()
        || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
        m_service->refuse(call, QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                          QStringLiteral("Only files of this computer can be opened (file://)."));
        return;
    }
    // The file is not looked at here: storage that stops answering would hold up the window.
    // The play command hands it to the engine, whose verdict the window shows.
    Form1 *form = m_service->player();
    if (!form || QApplication::activeModalWidget())
        return;
    // The path's escapes stand for the bytes of the file's name, which need not be UTF-8: decoded
    // as text, such a name would lose them and name no file.
    form->addChosenFile(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    later(form, &Form1::Command2_Click);
}
