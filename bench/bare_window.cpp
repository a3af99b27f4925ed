// The baselines: a bare Qt window of the notice window's size and kind, for start-up time;
// with --text it also shows a word-wrapped label as long as the notice's, in the same place,
// so start-up can be told apart from what any window that shows text pays for its fonts.
// Left idle, it is the floor of what any Qt window costs while nothing happens.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(278, 195, 282, 175);
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        auto *label = new QLabel(QStringLiteral("A NOTE OF SOME LENGTH. ").repeated(12), &window);
        label->setGeometry(16, 24, 249, 121);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    window.show();
    return app.exec();
}
