#include "app/platform_choice.h"

#include <QByteArray>
#include <QtGlobal>

#include <xcb/xcb.h>

void PlatformChoice::apply()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    if (xServerAnswers())
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "wayland");
    // Otherwise Qt's own choice fails with its own message about the missing display.
}

bool PlatformChoice::xServerAnswers()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // A connection as Qt's X plugin makes it, authorisation included; a desktop that starts
    // Xwayland on demand starts it here.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}
