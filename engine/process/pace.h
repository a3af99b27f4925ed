#pragma once

#include <cstdint>

// Whether the position heard moves with the monotonic clock: the window's side carries a
// position forward on the clock only while it does.
class Pace
{
public:
    // `position` (ns, -1 when the sound does not play) as read at `stamp`.
    void look(std::int64_t position, std::int64_t stamp);
    // Anything but a setting may move or hold the sound: it is judged afresh.
    void reset();
    bool moving() const;

private:
    // Where the position stood at a mark.
    std::int64_t m_markPosition = -1;
    std::int64_t m_markStamp = 0;
    bool m_moving = false;
};
