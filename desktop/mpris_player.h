#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

#include <optional>

class Form1;
class QDBusMessage;
class MprisService;

// The player's transport, position and volume. Each method does what the matching control of
// the main window does, through the same handler, so the window shows the same result as if
// it had been clicked.
class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canControl)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayer(MprisService *service);

    QString playbackStatus() const;
    double rate() const;
    void setRate(double rate);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double gain);
    qlonglong position() const;
    bool canControl() const;
    // Each false where its call would do nothing: no file chosen to play, none loaded to seek
    // in, no playlist entry selected to go to.
    bool canPlay() const;
    bool canSeek() const;
    bool canGoNext() const;

    // The playing file's id on the bus; a new one each time a file starts.
    QDBusObjectPath trackId() const;
    void nextTrack();

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &uri, const QDBusMessage &call);

signals:
    void Seeked(qlonglong position);

private:
    static void seekWithin(Form1 *form, double seconds, std::optional<double> length);

    MprisService *m_service;
    quint64 m_track = 0;
};

// The volume bar's positions as the linear gain they give, and back: the bar counts
// hundredths of a decibel up from 25 dB below full volume. A gain maps to the nearest position
// within the bar's range; no gain, or none at all, to its left end.
double volumeGain(int barValue);
int volumeBarValue(double gain, int minimum, int maximum);
