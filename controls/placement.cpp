/*
 * Turns design measurements into pixels and adapts windows, captions and message boxes to the
 * screen and font in use. The window functions only compute a rectangle, which the caller must
 * apply; the others change the widget they are given.
 */
#include "controls/placement.h"

#include "controls/units.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>

void placeControl(QWidget *control, const char *name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

QRect seenWhole(const QRect &window, const QRect &available)
{
    QRect moved = window;
    if (moved.right() > available.right())
        moved.moveRight(available.right());
    if (moved.bottom() > available.bottom())
        moved.moveBottom(available.bottom());
    // Left and top come last so that they win when the window is too large: 500 pixels wide at 0
    // in an area from 0 to 399, it first moves to -100, then back to 0.
    if (moved.left() < available.left())
        moved.moveLeft(available.left());
    if (moved.top() < available.top())
        moved.moveTop(available.top());
    return moved;
}

QRect onScreen(const QRect &window)
{
    QScreen *screen = QGuiApplication::screenAt(window.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? seenWhole(window, screen->availableGeometry()) : window;
}

void fitCaption(QWidget *control)
{
    QFont font = control->font();
    // The font is set at each step because the size hint follows from it.
    while (font.pointSizeF() > 6 && control->sizeHint().width() > control->width()) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        control->setFont(font);
    }
}

void keepTitleWhole(QMessageBox *box)
{
    // Title bars draw their text bold, and hold an icon and up to four buttons, each about as
    // wide as the bar is high, besides margins.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int button = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + 7 * button;
    // A row of no height across all columns holds the box to this width; the title must be set
    // beforehand.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
}
