#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A FUSE file system (tests/support/slow_fs.py) over a folder of its own: files named slow-*
// answer their first read after 3 s, dead-* never, until release(); stall-* answer until
// stall(), then no more until release(). Whatever happens to the test, the mount goes with
// this object and no read is left stuck.
class SlowStorage
{
public:
    SlowStorage();
    ~SlowStorage();

    bool isMounted() const;
    // Puts `content` on the file system as `name`; its path there.
    QString add(const QString &name, const QByteArray &content);
    void stall();
    void release();

private:
    void mark(const QString &name);

    QString m_source;
    QString m_mount;
    QProcess m_fs;
    unsigned m_connection = 0;
};
