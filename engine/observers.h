#pragma once

#include "engine/media_engine.h"

#include <map>

// The observers of an engine, each called with every event in the order they came.
class Observers
{
public:
    int add(MediaEngine::Observer observer);
    void remove(int id);
    // An observer removed by another one on the way is skipped.
    void deliver(const EngineEvent &event);

private:
    std::map<int, MediaEngine::Observer> m_observers;
    int m_last = 0;
};
