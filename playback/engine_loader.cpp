#include "playback/engine_loader.h"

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

    bool Open(const std::string &) override { return false; }
    bool Play() override { return false; }
    bool Pause() override { return false; }
    bool Stop() override { return false; }
    bool Previous() override { return false; }
    std::optional<double> Duration() override { return std::nullopt; }
    std::optional<double> CurrentPosition() override { return std::nullopt; }
    bool CurrentPosition(int) override { return false; }
    bool Volume(int) override { return false; }
    std::optional<int> Balance() override { return std::nullopt; }
    bool Balance(int) override { return false; }
    std::optional<bool> Mute() override { return std::nullopt; }
    bool Mute(bool) override { return false; }
    std::string LastError() const override { return m_reason; }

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

std::unique_ptr<MediaEngine> loadDesktopEngine()
{
    // The library stays loaded for the rest of the run: the engine's code lives in it.
    QLibrary library(engineLibraryPath(QCoreApplication::applicationDirPath()));
    using Create = MediaEngine *(*)();
    const auto create = reinterpret_cast<Create>(library.resolve("zevCreateDesktopEngine"));
    if (!create)
        return std::make_unique<MissingEngine>("The sound engine cannot be loaded: "
                                               + library.errorString().toStdString());
    return std::unique_ptr<MediaEngine>(create());
}
