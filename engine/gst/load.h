#pragma once

#include "engine/gst/file_check.h"
#include "engine/gst/gst_engine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The steady clock in nanoseconds, as the loads stamp their progress.
std::int64_t steadyNow();

// One load: the names to try in turn (Previous tries older files until one plays), and the
// signs between its thread and the engine's.
struct GstEngine::Load
{
    std::uint64_t ticket = 0;
    std::vector<std::string> names;
    // Opened and checked by the caller already, in place of names[0].
    std::unique_ptr<CheckedFile> opened;
    bool play = false;
    // Where the file starts, in ns.
    std::int64_t from = 0;
    // The history index of names[0], for loads from the history.
    std::size_t newest = 0;
    bool fromHistory = false;
    std::atomic<bool> abandoned{false};
    std::atomic<std::int64_t> progress{steadyNow()};
};
