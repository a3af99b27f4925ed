#include "controls/progress_bar.h"

#include <QPainter>

namespace {

const QColor Frame(0x80, 0x80, 0x80);
const QColor Block(0x00, 0x00, 0x80);
// Each block is 6 pixels long with a 1-pixel margin all round, so blocks repeat every 8.
constexpr int BlockLength = 6;
constexpr int BlockStep = BlockLength + 2;

} // namespace

float ProgressBar::floatValue() const
{
    return m_value;
}

bool ProgressBar::setFloatValue(float value)
{
    if (!(value >= minimum() && value <= maximum()))
        return false;
    m_value = value;
    if (!m_segmented) {
        // QProgressBar leaves out repaints for changes smaller than its style's chunk, which on
        // a short bar is many values: the smooth bar would move in jumps.
        const int before = this->value();
        setValue(static_cast<int>(value));
        if (this->value() != before)
            update();
        return true;
    }
    // QProgressBar repaints the whole bar at once on every change; only the blocks that come
    // or go are repainted instead, with the rest of the window, once per pass of the event loop.
    // (Updates are held off for the bar alone: it has no children for setUpdatesEnabled() to
    // reach, and that would repaint the whole bar when updates come back on.)
    const int blocksBefore = blocks();
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setValue(static_cast<int>(value));
    setAttribute(Qt::WA_UpdatesDisabled, false);
    const int blocksNow = blocks();
    if (blocksNow != blocksBefore)
        update(blockStrip(std::min(blocksBefore, blocksNow), std::max(blocksBefore, blocksNow)));
    return true;
}

QRect ProgressBar::inside() const
{
    return rect().adjusted(1, 1, -1, -1);
}

// One block for every 8 pixels or part of them that the value fills.
int ProgressBar::blocks() const
{
    const int length = orientation() == Qt::Vertical ? inside().height() : inside().width();
    const int span = maximum() - minimum();
    const int filled = span > 0 ? int(double(value() - minimum()) / span * length) : 0;
    return (filled + BlockStep - 1) / BlockStep;
}

// Where the blocks from..to-1 stand, counted from the start, with the margins around them.
QRect ProgressBar::blockStrip(int from, int to) const
{
    const QRect in = inside();
    const int near = from * BlockStep;
    const int far = to * BlockStep;
    const QRect strip = orientation() == Qt::Vertical
        ? QRect(in.left(), in.bottom() - far, in.width(), far - near + 1)
        : QRect(in.left() + near, in.top(), far - near + 1, in.height());
    return strip.intersected(in);
}

bool ProgressBar::segmented() const
{
    return m_segmented;
}

void ProgressBar::setSegmented(bool segmented)
{
    m_segmented = segmented;
    // The blocks and their background cover the whole bar: nothing beneath needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent, segmented);
    update();
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    if (m_segmented)
        paintBlocks();
    else
        paintSmooth();
}

// A grey frame, white inside, filled from the start (bottom or left) pixel by pixel as far as
// the value reaches: styles draw their own ends and minimum lengths, which would make the
// first seconds of a song jump.
void ProgressBar::paintSmooth()
{
    QPainter painter(this);
    painter.fillRect(rect(), Frame);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.fillRect(inside, Qt::white);

    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? inside.height() : inside.width();
    const int span = maximum() - minimum();
    const int filled = span > 0 ? int(double(value() - minimum()) / span * length) : 0;
    if (filled <= 0)
        return;
    painter.fillRect(vertical ? QRect(inside.left(), inside.bottom() - filled + 1, inside.width(), filled)
                              : QRect(inside.left(), inside.top(), filled, inside.height()),
                     Block);
}

// A grey frame, white inside, and from the start (bottom or left) one block for every 8
// pixels or part of them that the value fills; the last block may be cut by the frame.
void ProgressBar::paintBlocks()
{
    QPainter painter(this);
    painter.fillRect(rect(), Frame);
    const QRect inside = this->inside();
    painter.fillRect(inside, Qt::white);
    painter.setClipRect(inside);

    const bool vertical = orientation() == Qt::Vertical;
    const int count = blocks();
    for (int start = 0; start < count * BlockStep; start += BlockStep) {
        const QRect block = vertical
            ? QRect(inside.left() + 1, inside.bottom() - start - BlockLength, inside.width() - 2,
                    BlockLength)
            : QRect(inside.left() + start + 1, inside.top() + 1, BlockLength,
                    inside.height() - 2);
        painter.fillRect(block, Block);
    }
}
