#include "app/form5.h"
#include "main_window/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Player"));

    (new Form5)->show();
    app.exec();

    // The last window has closed: the main window's termination step stops the engine.
    Form1::releaseDefaultInstance();
    return 0;
}
