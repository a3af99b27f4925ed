/*
 * Keeps callbacks under rising ids and calls them in that order.
 */
#include "engine/observers.h"

#include <vector>

int Observers::add(MediaEngine::Observer observer)
{
    m_observers.emplace(++m_last, std::move(observer));
    return m_last;
}

void Observers::remove(int id)
{
    m_observers.erase(id);
}

void Observers::deliver(const EngineEvent &event)
{
    // Ids are copied first, since observers may add or remove others meanwhile.
    std::vector<int> ids;
    for (const auto &entry : m_observers)
        ids.push_back(entry.first);
    for (int id : ids) {
        const auto found = m_observers.find(id);
        if (found == m_observers.end())
            continue;
        // The copy outlives an observer removing itself.
        const MediaEngine::Observer observer = found->second;
        observer(event);
    }
}
