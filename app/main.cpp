#include "app/form5.h"
#include "main_window/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The desktop knows the player by one id: its menu entry's name, and the class of its
    // windows, which Qt takes from the application's name.
    QApplication::setApplicationName(QStringLiteral(ZEV_APP_ID));
    QApplication::setDesktopFileName(QStringLiteral(ZEV_APP_ID));

    (new Form5)->show();
    app.exec();

    // The last window has closed: the main window's termination step stops the engine.
    Form1::releaseDefaultInstance();
    return 0;
}
