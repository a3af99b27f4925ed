#pragma once

#include "engine/media_engine.h"

// Where the engine stands with the file it holds.
enum class EngineState {
    Empty,   // no file yet
    Stopped, // paused at the start of the file
    Paused,
    Playing,
    Ended,   // played to its end
    Broken,  // the file failed while it played, or the output went away
};

// Whether the engine may move from one state to another. A new file switched in moves from any
// state to Stopped or Playing; nothing returns to Empty.
bool canMove(EngineState from, EngineState to);

// How the engine's state looks from outside.
PlaybackState playbackStateOf(EngineState state);
