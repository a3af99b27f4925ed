#include "playback/position_pace.h"

#include <cmath>

namespace {

// A position that has not changed for this long has stopped (paused, stopped, at its end,
// or nothing loaded). It is longer than any gap between two position readings that differ
// while playing, so a running position is never taken for a standing one.
constexpr qint64 StillFor = 500;
// With the engine not playing, a position settles within a few ticks of the command.
constexpr qint64 SettledFor = 100;
// The position read at a tick may lead the display's moment by a little: aim this much early.
constexpr double Early = 0.02;

} // namespace

PositionPace::PositionPace()
{
    m_clock.start();
}

void PositionPace::woken()
{
    m_movedAt = m_clock.elapsed();
    m_expectingMove = false;
}

PositionPace::Plan PositionPace::afterTick(std::optional<double> position, bool playing)
{
    const qint64 now = m_clock.elapsed();
    if (!playing) {
        // Nothing runs: tick until the position has settled after what woke the display.
        if (position != m_last) {
            m_last = position;
            m_movedAt = now;
        }
        m_expectingMove = false;
        return now - m_movedAt < SettledFor ? Plan{Plan::TickOn} : Plan{Plan::Sleep};
    }
    if (position && position != m_last) {
        m_last = position;
        m_movedAt = now;
        m_expectingMove = true;
        // Plays on at its own pace: nothing changes before the next half second.
        const double next = std::floor(*position * 2 + 1) / 2;
        const double wait = next - *position - Early;
        if (wait <= 0)
            return {Plan::TickOn};
        return {Plan::Skip, int(wait * 1000)};
    }
    // A change was due and has not shown yet: the position may just lag; tick on a while.
    if (m_expectingMove) {
        m_expectingMove = false;
        m_movedAt = now;
    }
    if (now - m_movedAt < StillFor)
        return {Plan::TickOn};
    return {Plan::Sleep};
}
