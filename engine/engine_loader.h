#pragma once

#include "engine/media_engine.h"

#include <QString>

#include <memory>

// Where the engine program of a player in PROGRAM_DIR lies: installed, in the player's private
// folder under lib/ (found relative to the player, so an installed tree works wherever it is
// unpacked); in the build folder, beside the player.
QString enginePath(const QString &programDir);

// The engine playing to the desktop's sound output, in engine processes of its own.
std::unique_ptr<MediaEngine> loadDesktopEngine(EnginePost post);

// Hands the engine's events to the program's main thread, through Qt's event loop.
EnginePost postToMainThread();
