#pragma once

#include "engine/client/engine_programs.h"
#include "engine/media_engine.h"

#include <QString>

#include <memory>

// Where the engine's programs of a player in PROGRAM_DIR lie: installed, in the player's
// private folder under lib/ (found relative to the player, so an installed tree works wherever
// it is unpacked); in the build folder, beside the player.
QString engineFolder(const QString &programDir);
// The decoder and output programs in that folder.
EnginePrograms enginePrograms(const QString &folder);

// The engine playing to the desktop's sound output, in engine processes of its own.
std::unique_ptr<MediaEngine> loadDesktopEngine(EnginePost post);

// Hands the engine's events to the program's main thread, through Qt's event loop.
EnginePost postToMainThread();
