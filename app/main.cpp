#include "app/form5.h"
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Player"));

    (new Form5)->show();
    app.exec();

    // The last window has closed: the main window's termination step stops the engine.
    Form1::releaseDefaultInstance();
    return 0;
}
