/*
 * Steps back through the history and reads the current file, under m_mutex. A step back either
 * rewinds the pipeline in place or queues a load of older names, and returns the ticket its event
 * will carry, or 0 when refused.
 */
#include "engine/gst/load.h"
#include "engine/gst/pipeline.h"

std::uint64_t GstEngine::Previous()
{
    std::lock_guard lock(m_mutex);
    if (!m_startError.empty() || m_history.empty()) {
        fail(m_startError.empty() ? "No file is open." : m_startError);
        return 0;
    }
    // At the first file, or with the current one broken, the current file plays again.
    if (m_history.currentIndex() == 0 && m_playing && m_state != EngineState::Broken) {
        // A load still under way would otherwise replace the pipeline about to be rewound.
        abandonLoad();
        const std::uint64_t ticket = ++m_lastTicket;
        // Reads give the start until the pipeline is there.
        m_seekTarget = 0;
        ++m_seeksWritten;
        const bool moved = moveTo(EngineState::Playing);
        onPlaying([this](Pipeline &p) {
            seekTo(p, 0);
            p.play();
        });
        tell(EngineEvent::Kind::Loaded, ticket);
        if (moved)
            tell(EngineEvent::Kind::StateChanged);
        return ticket;
    }
    const std::size_t current = m_history.currentIndex();
    // With index 3 playing, the search starts at 2; with 3 broken or not loaded, at 3 itself.
    // Index 0 gets here only in the second case, so the subtraction cannot wrap.
    const std::size_t newest = m_state == EngineState::Broken || !m_playing ? current : current - 1;
    auto load = beginLoad(m_history.backFrom(newest), true, newest);
    load->fromHistory = true;
    return load->ticket;
}

std::string GstEngine::CurrentFile() const
{
    std::lock_guard lock(m_mutex);
    return m_history.current();
}

TrackTags GstEngine::Tags() const
{
    std::lock_guard lock(m_mutex);
    return m_tags;
}
