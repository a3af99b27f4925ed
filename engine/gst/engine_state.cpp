/*
 * Decides which engine state may follow which, and folds the six states into the three that
 * callers see.
 */
#include "engine/gst/engine_state.h"

bool canMove(EngineState from, EngineState to)
{
    switch (to) {
    case EngineState::Empty:
        return false;
    case EngineState::Stopped:
    case EngineState::Playing:
        return true;
    // A file at its end stays there until played again from its start.
    case EngineState::Paused:
        return from != EngineState::Empty && from != EngineState::Broken && from != EngineState::Ended;
    case EngineState::Ended:
        // If a pause gets in before the end-of-stream message is handled, this refuses the move
        // and the file stays Paused.
        return from == EngineState::Playing;
    case EngineState::Broken:
        return from != EngineState::Empty;
    }
    return false;
}

PlaybackState playbackStateOf(EngineState state)
{
    switch (state) {
    case EngineState::Playing:
        return PlaybackState::Playing;
    case EngineState::Paused:
        return PlaybackState::Paused;
    // Empty, Ended and Broken all look like Stopped from outside.
    default:
        return PlaybackState::Stopped;
    }
}
