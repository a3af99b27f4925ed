#include "app/form5.h"
#include "app/platform_choice.h"
#include "app/session_end.h"
#include "desktop/mpris_service.h"
#include "main_window/form1.h"

#include <QApplication>

#include <malloc.h>

int main(int argc, char *argv[])
{
    // GStreamer's streaming threads, Qt's D-Bus thread and the file dialog's helpers would each
    // get a heap arena of their own, and every arena keeps its freed pages: about 1.5 MB of
    // the peak while playing. Once playing, they allocate too seldom for one shared arena's
    // lock to be felt.
    mallopt(M_ARENA_MAX, 1);

    // With shared memory, Qt waits for the X server to finish each picture before it paints
    // the next: a round trip and a wake-up for every repaint of the level bars, about half of
    // the window's cost while playing. The pictures it sends are a few small strips, which go
    // through the socket for less.
    qputenv("QT_XCB_NO_MITSHM", "1");
    PlatformChoice::apply();

    QApplication app(argc, argv);
    // The desktop knows the player by one id: its menu entry's name, and the class of its
    // windows, which Qt takes from the application's name.
    QApplication::setApplicationName(QStringLiteral(ZEV_APP_ID));
    QApplication::setDesktopFileName(QStringLiteral(ZEV_APP_ID));
    const SessionEnd sessionEnd;

    auto *notice = new Form5;
    notice->show();
    MprisService::startAfterShown(notice);
    app.exec();

    // The last window has closed, or the session has ended: the main window's termination
    // step stops the engine.
    Form1::releaseDefaultInstance();
    return 0;
}
