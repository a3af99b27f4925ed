// The baselines: a bare Qt window of the notice window's size and kind, for start-up time;
// with --tick it also runs an empty 10 ms timer, for CPU while idle.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(278, 195, 282, 175);
    window.show();
    QTimer timer;
    if (QApplication::arguments().contains(QStringLiteral("--tick")))
        timer.start(10);
    return app.exec();
}
