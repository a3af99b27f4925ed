/*
 * Runs a Python FUSE program as a child process over a source folder and mounts it on a second
 * folder. Content and the stall and release marks are written on the source side, while callers
 * get paths on the mount side.
 */
#include "support/slow_storage.h"

#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

SlowStorage::SlowStorage()
    : m_source(Fixtures::folder() + QStringLiteral("/slow-source"))
    , m_mount(Fixtures::folder() + QStringLiteral("/slow-mount"))
{
    QDir().mkpath(m_source);
    QDir().mkpath(m_mount);
    // An earlier object leaves its release mark behind on destruction; in the same folder it would
    // still stand for this one.
    QFile::remove(m_source + QStringLiteral("/release"));
    QFile::remove(m_source + QStringLiteral("/stall"));
    m_fs.start(QStringLiteral("/usr/bin/python3"),
               {QString::fromUtf8(qgetenv("ZEV_SOURCE_DIR")) + QStringLiteral("/tests/support/slow_fs.py"),
                m_source, m_mount});
    m_fs.waitForStarted();
    // A mount that never comes shows as a failed check in the first test that reads it.
    (void)QTest::qWaitFor([&] { return isMounted(); }, 5000);
    // The minor device number of a FUSE mount names its connection under /sys/fs/fuse/connections.
    // It is read while mounted, as the path no longer leads there after the unmount.
    struct stat st;
    if (stat(QFile::encodeName(m_mount).constData(), &st) == 0)
        m_connection = minor(st.st_dev);
}

SlowStorage::~SlowStorage()
{
    release();
    // The lazy unmount (-z) detaches the folder even while files on it are open.
    QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), m_mount});
    // A read the file system still holds would hold its thread for good: cut it loose.
    QFile abort(QStringLiteral("/sys/fs/fuse/connections/%1/abort").arg(m_connection));
    if (m_connection && abort.open(QIODevice::WriteOnly))
        abort.write("1");
    m_fs.terminate();
    if (!m_fs.waitForFinished(2000))
        m_fs.kill();
    m_fs.waitForFinished(2000);
}

bool SlowStorage::isMounted() const
{
    struct stat mount, parent;
    // A mounted folder lies on another device than its parent; before the mount both share one.
    return stat(QFile::encodeName(m_mount).constData(), &mount) == 0
           && stat(QFile::encodeName(m_mount + QStringLiteral("/..")).constData(), &parent) == 0
           && mount.st_dev != parent.st_dev;
}

QString SlowStorage::add(const QString &name, const QByteArray &content)
{
    QFile f(m_source + QLatin1Char('/') + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return {};
    return m_mount + QLatin1Char('/') + name;
}

void SlowStorage::stall()
{
    mark(QStringLiteral("stall"));
}

void SlowStorage::release()
{
    mark(QStringLiteral("release"));
}

void SlowStorage::mark(const QString &name)
{
    // Opening for writing creates the empty file, which is the whole signal; marking twice changes
    // nothing.
    QFile(m_source + QLatin1Char('/') + name).open(QIODevice::WriteOnly);
}
