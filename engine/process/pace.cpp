#include "engine/process/pace.h"

#include <cstdlib>

namespace {

// The position moves with the clock when, since a mark at least Span old, it went as far as
// the clock, give or take Slack: a sink filling its buffer runs ahead, one that waits stands,
// and a sound server may count in steps of tens of milliseconds. The mark moves on now and
// then, so the two clocks never drift apart by much.
constexpr std::int64_t Span = 400000000;
constexpr std::int64_t Slack = 100000000;
constexpr std::int64_t Remark = 5000000000;

} // namespace

void Pace::look(std::int64_t position, std::int64_t stamp)
{
    const std::int64_t span = stamp - m_markStamp;
    const bool paced = m_markPosition >= 0 && position >= 0
                       && std::llabs((position - m_markPosition) - span) < Slack;
    if (m_markPosition < 0 || !paced || span >= Remark) {
        m_moving = paced;
        m_markPosition = position;
        m_markStamp = stamp;
    } else if (span >= Span) {
        m_moving = true;
    }
}

void Pace::reset()
{
    m_moving = false;
    m_markPosition = -1;
}

bool Pace::moving() const
{
    return m_moving;
}
