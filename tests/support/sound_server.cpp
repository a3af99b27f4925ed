/*
 * Runs PulseAudio as a child process and points clients at it through PULSE_SERVER. SoundServer
 * sets that variable only for its own helpers, pactl and parec. SoundServerAt changes it for the
 * test process itself and puts the old value back.
 */
#include "support/sound_server.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

SoundServer::SoundServer(const QString &dir) : m_dir(dir) {}

SoundServer::~SoundServer()
{
    stop();
}

QString SoundServer::address() const
{
    return QStringLiteral("unix:") + m_dir + QStringLiteral("/native");
}

bool SoundServer::start()
{
    QDir().mkpath(m_dir + QStringLiteral("/home"));
    QDir().mkpath(m_dir + QStringLiteral("/run"));
    QFile::setPermissions(m_dir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A home and runtime folder of its own keep the server off the user's PulseAudio settings and
    // the desktop server's runtime files.
    env.insert(QStringLiteral("HOME"), m_dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir + QStringLiteral("/run"));
    m_server.setProcessEnvironment(env);
    // With -n the default startup script is skipped, so only the modules named here are asked for.
    // Staying in the foreground keeps the server this object's child, which pid() and stop() rely
    // on.
    m_server.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--disallow-exit"), QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=null"),
                    QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix socket=%1/native auth-anonymous=1").arg(m_dir)});
    QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
    client.insert(QStringLiteral("PULSE_SERVER"), address());
    // A started process may not have its socket open yet, so pactl is run again until it exits
    // with 0 or 10 s pass.
    const bool answers = m_server.waitForStarted() && QTest::qWaitFor([&] {
        QProcess info;
        info.setProcessEnvironment(client);
        info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        return info.waitForFinished() && info.exitCode() == 0;
    }, 10000);
    if (!answers)
        return false;
    m_listener.setProcessEnvironment(client);
    // The recording never ends; unread, it would pile up in QProcess's buffer.
    m_listener.setStandardOutputFile(QProcess::nullDevice());
    m_listener.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("null.monitor"),
                                               QStringLiteral("--latency-msec=20")});
    return m_listener.waitForStarted();
}

void SoundServer::stop()
{
    m_listener.kill();
    m_listener.waitForFinished();
    // Makes a second stop harmless, such as the destructor's after a test's own.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished();
}

qint64 SoundServer::pid() const
{
    // 0 while no server runs, and a new number after each restart.
    return m_server.processId();
}

SoundServerAt::SoundServerAt(const QByteArray &address) : m_saved(qgetenv("PULSE_SERVER"))
{
    qputenv("PULSE_SERVER", address);
}

SoundServerAt::~SoundServerAt()
{
    // Null means the variable was not set before, so it is removed rather than left empty.
    if (m_saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", m_saved);
}
