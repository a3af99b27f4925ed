#pragma once

// Qt's platform for this run, chosen before the application is made. Where the user has not
// named one in QT_QPA_PLATFORM, X wherever an X server answers (on a Wayland desktop, its
// Xwayland): every window of the player has its fixed place on the screen, which a Wayland
// client cannot choose, and Qt would draw their title bars itself. Wayland only when no X
// server answers and a compositor is named. Naming the platform also spares the warning Qt
// prints on a Wayland desktop when its Wayland plugin is not installed.
class PlatformChoice
{
public:
    static void apply();

private:
    static bool xServerAnswers();
};
