// The baselines: a bare Qt window of the notice window's size and kind, for start-up time;
// with --text it also shows a word-wrapped label as long as the notice's, in the same place,
// so start-up can be told apart from what any window that shows text pays for its fonts.
// Left idle, it is the floor of what any Qt window costs while nothing happens. With --bars it
// redraws five plain bars ten times a second, as the player's level bars change, and draws as
// the player does: the floor of what that animation costs any Qt window.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <string_view>

namespace {

class Bar : public QWidget
{
public:
    using QWidget::QWidget;
    int level = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const int filled = height() * level / 100;
        painter.fillRect(0, height() - filled, width(), filled, Qt::darkBlue);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    const bool bars = std::string_view(argc > 1 ? argv[1] : "") == "--bars";
    if (bars)
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(278, 195, 282, 175);
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        auto *label = new QLabel(QStringLiteral("A NOTE OF SOME LENGTH. ").repeated(12), &window);
        label->setGeometry(16, 24, 249, 121);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    QTimer timer;
    if (bars) {
        QList<Bar *> shown;
        for (int i = 0; i < 5; ++i) {
            shown.append(new Bar(&window));
            shown.last()->setGeometry(16 + i * 24, 24, 17, 57);
            shown.last()->setAttribute(Qt::WA_OpaquePaintEvent);
        }
        int level = 0;
        QObject::connect(&timer, &QTimer::timeout, [shown, level]() mutable {
            for (Bar *bar : shown) {
                bar->level = level;
                bar->update();
                level = (level + 10) % 100;
            }
        });
        timer.start(100);
    }
    window.show();
    return app.exec();
}
