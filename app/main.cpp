#include "app/form5.h"
#include "app/session_end.h"
#include "desktop/mpris_service.h"
#include "main_window/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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
