#pragma once

#include "engine/media_engine.h"

#include <memory>

// Real GStreamer engines whose sound goes nowhere, for windows under test.
// As fast as the data comes: for tests where the pace does not matter.
std::unique_ptr<MediaEngine> silentEngine();
// At the clock's pace, so files play and end as for a listener.
std::unique_ptr<MediaEngine> realTimeSilentEngine();
