/*
 * Queues engine events through the post and hands them to the observers later.
 */
#include "engine/gst/gst_engine.h"

int GstEngine::Observe(Observer observer)
{
    return m_observers.add(std::move(observer));
}

void GstEngine::Unobserve(int id)
{
    m_observers.remove(id);
}

// Any thread.
void GstEngine::tell(EngineEvent::Kind kind, std::uint64_t ticket, std::string reason)
{
    // Only a weak pointer travels with the event: the destructor resets m_self first, so later
    // deliveries are dropped.
    m_post([self = m_weakSelf, event = EngineEvent{kind, ticket, std::move(reason)}] {
        if (const std::shared_ptr<GstEngine *> engine = self.lock())
            (*engine)->deliver(event);
    });
}

void GstEngine::deliver(const EngineEvent &event)
{
    m_observers.deliver(event);
}
