#include "engine/engine_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

// Stands in for an engine whose library is missing or broken: nothing can play, and the play
// command tells the user why.
class MissingEngine : public MediaEngine
{
public:
    explicit MissingEngine(std::string reason) : m_reason(std::move(reason)) {}

    std::uint64_t Open(const std::string &) override { return 0; }
    bool Play() override { return false; }
    bool Pause() override { return false; }
    bool Stop() override { return false; }
    std::uint64_t Previous() override { return 0; }
    PlaybackState State() const override { return PlaybackState::Stopped; }
    std::optional<double> Duration() override { return std::nullopt; }
    std::optional<double> CurrentPosition() override { return std::nullopt; }
    bool CurrentPosition(int) override { return false; }
    bool Volume(int) override { return false; }
    std::optional<int> Balance() override { return std::nullopt; }
    bool Balance(int) override { return false; }
    std::optional<bool> Mute() override { return std::nullopt; }
    bool Mute(bool) override { return false; }
    std::string CurrentFile() const override { return {}; }
    std::string LastError() const override { return m_reason; }
    int Observe(Observer) override { return 0; }
    void Unobserve(int) override {}

private:
    std::string m_reason;
};

} // namespace

QString engineLibraryPath(const QString &programDir)
{
    const QDir dir(programDir);
    const QString installed = QDir::cleanPath(
        dir.filePath(QStringLiteral(ZEV_ENGINE_INSTALLED_DIR "/" ZEV_ENGINE_LIBRARY)));
    if (QFileInfo::exists(installed))
        return installed;
    return dir.filePath(QStringLiteral(ZEV_ENGINE_LIBRARY));
}

std::unique_ptr<MediaEngine> loadDesktopEngine(EnginePost post)
{
    // The library stays loaded for the rest of the run: the engine's code lives in it.
    QLibrary library(engineLibraryPath(QCoreApplication::applicationDirPath()));
    using Create = MediaEngine *(*)(const EnginePost *);
    const auto create = reinterpret_cast<Create>(library.resolve("zevCreateDesktopEngine"));
    if (!create)
        return std::make_unique<MissingEngine>("The sound engine cannot be loaded: "
                                               + library.errorString().toStdString());
    if (MediaEngine *engine = create(&post))
        return std::unique_ptr<MediaEngine>(engine);
    return std::make_unique<MissingEngine>("The sound engine cannot start.");
}

EnginePost postToMainThread()
{
    return [](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    };
}
