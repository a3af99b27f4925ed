#include "engine/gst/engine_state.h"

bool canMove(EngineState from, EngineState to)
{
    switch (to) {
    case EngineState::Empty:
        return false;
    case EngineState::Stopped:
    case EngineState::Playing:
        return true;
    case EngineState::Paused:
        return from != EngineState::Empty && from != EngineState::Broken;
    case EngineState::Ended:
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
    default:
        return PlaybackState::Stopped;
    }
}
