#pragma once

#include "engine/media_engine.h"

#include <memory>

// The GStreamer engine playing to the desktop's sound output, from the engine library that
// lies beside the program. GStreamer and the libraries it brings are mapped only now, at the
// engine's first use, rather than while the program starts. Where the library cannot be
// loaded, the engine given fails every operation and says why.
std::unique_ptr<MediaEngine> loadDesktopEngine(EnginePost post);

// Hands the engine's events to the program's main thread, through Qt's event loop.
EnginePost postToMainThread();
