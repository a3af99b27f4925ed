/*
 * Locates the engine program, builds a client around it and supplies the queue its events travel
 * through.
 */
#include "engine/engine_loader.h"

#include "engine/engine_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString enginePath(const QString &programDir)
{
    const QDir dir(programDir);
    const QString installed = QDir::cleanPath(
        dir.filePath(QStringLiteral(ZEV_ENGINE_INSTALLED_DIR "/" ZEV_ENGINE_PROGRAM)));
    if (QFileInfo::exists(installed))
        return installed;
    // Returned unchecked, so a missing program shows only when something tries to start it.
    return dir.filePath(QStringLiteral(ZEV_ENGINE_PROGRAM));
}

std::unique_ptr<MediaEngine> loadDesktopEngine(EnginePost post)
{
    const QString program = enginePath(QCoreApplication::applicationDirPath());
    return std::make_unique<EngineClient>(QFile::encodeName(program).toStdString(), std::move(post));
}

EnginePost postToMainThread()
{
    return [](std::function<void()> task) {
        // Queued even when called on the main thread, so a task never runs inside the call that
        // posted it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    };
}
