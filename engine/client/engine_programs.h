#pragma once

#include <string>

// The engine's programs: one decoder process a file, one output process for the player.
struct EnginePrograms
{
    std::string decoder;
    std::string output;
};
