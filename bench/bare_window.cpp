// The baseline for start-up time: a bare Qt window of the notice window's size and kind.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(278, 195, 282, 175);
    window.show();
    return app.exec();
}
