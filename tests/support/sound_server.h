#pragma once

#include <QProcess>
#include <QString>

// A PulseAudio server of the test's own with a null sink, on a socket in `dir`; stopped and
// started again at will on the same socket, as a desktop's sound server restarts. Something
// always listens to the sink: an idle null sink starts a new stream only after up to 2 s,
// where a sound card's starts at once.
class SoundServer
{
public:
    explicit SoundServer(const QString &dir);
    ~SoundServer();

    // What PULSE_SERVER takes to reach it.
    QString address() const;
    // Starts it and waits until it answers; false when it does not.
    bool start();
    void stop();
    qint64 pid() const;

private:
    QString m_dir;
    QProcess m_server;
    QProcess m_listener;
};

// Sends the desktop's output to the sound server at `address` (PULSE_SERVER) until the object
// goes, for the process and every engine process it starts.
class SoundServerAt
{
public:
    explicit SoundServerAt(const QByteArray &address);
    ~SoundServerAt();

private:
    QByteArray m_saved;
};
