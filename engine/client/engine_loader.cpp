/*
 * Finds the engine's programs relative to the running player and builds the client that starts
 * them, so the Qt application object must exist before loadDesktopEngine is called.
 */
#include "engine/client/engine_loader.h"

#include "engine/client/engine_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString engineFolder(const QString &programDir)
{
    const QDir dir(programDir);
    const QString installed = QDir::cleanPath(dir.filePath(QStringLiteral(ZEV_ENGINE_INSTALLED_DIR)));
    // Only the decoder is looked for; without it the player's own folder is returned unchecked,
    // and a missing program shows only when it is started.
    if (QFileInfo::exists(installed + QStringLiteral("/zevplayer-decoder")))
        return installed;
    return QDir::cleanPath(programDir);
}

EnginePrograms enginePrograms(const QString &folder)
{
    // posix_spawn takes bytes, so the path is put in the file system's encoding.
    const QByteArray at = QFile::encodeName(folder);
    return {(at + "/zevplayer-decoder").toStdString(), (at + "/zevplayer-output").toStdString()};
}

std::unique_ptr<MediaEngine> loadDesktopEngine(EnginePost post)
{
    return std::make_unique<EngineClient>(
        enginePrograms(engineFolder(QCoreApplication::applicationDirPath())), std::move(post));
}

EnginePost postToMainThread()
{
    return [](std::function<void()> task) {
        // Queued even when posted from the main thread: a load failure posted by tryNext thus runs
        // after beginLoad has returned its ticket.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    };
}
