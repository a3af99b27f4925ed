#pragma once

#include "engine/media_engine.h"

#include <QString>

#include <memory>

// Where the engine library of a program in PROGRAM_DIR lies: installed, in the program's private
// folder under lib/ (found relative to the program, so an installed tree works wherever it is
// unpacked); in the build folder, beside the program.
QString engineLibraryPath(const QString &programDir);

// The GStreamer engine playing to the desktop's sound output, from the engine library.
// GStreamer and the libraries it brings are mapped only now, at the engine's first use, rather
// than while the program starts. Where the library cannot be loaded, the engine given fails
// every operation and says why.
std::unique_ptr<MediaEngine> loadDesktopEngine(EnginePost post);

// Hands the engine's events to the program's main thread, through Qt's event loop.
EnginePost postToMainThread();
