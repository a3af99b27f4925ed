#pragma once

#include <QElapsedTimer>

#include <optional>

// How often the position display needs a tick. The display shows the position in whole
// seconds (the slider rounds it, the position bar draws its whole part), so it can change only
// when the position passes a half second. While the position runs, the next tick that can show
// something new is the one at that moment; once it stands still, none will until something
// happens that moves it: a command, a seek, a load finishing.
class PositionPace
{
public:
    struct Plan {
        enum Kind { TickOn, Skip, Sleep } kind;
        int milliseconds = 0; // for Skip: how long no tick can show anything new
    };

    PositionPace();

    // Something happened that the next ticks may show.
    void woken();
    // After a tick that read the engine's position (nothing when it could not be read), with
    // whether the engine is playing.
    Plan afterTick(std::optional<double> position, bool playing);

private:
    QElapsedTimer m_clock;
    std::optional<double> m_last;
    qint64 m_movedAt = 0;
    bool m_expectingMove = false;
};
