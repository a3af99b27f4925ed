#include "main_window/form1.h"

#include "controls/label.h"
#include "controls/timer.h"

#include <QLocale>
#include <QScrollBar>

#include <cstdint>

namespace {

// A balance percentage with only the decimals it needs, in the user's notation.
QString percent(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

} // namespace

void Form1::HScroll2_Change()
{
    Timer3->setInterval(0);
    const int value = HScroll2->value();
    engine().Volume(std::int16_t(value - 2500));
    Label2->setText(QStringLiteral("Volume ") + QString::number(value / 25) + QStringLiteral(" %"));
    emit volumeChanged();
}

// At exactly -500 and 500 the balance is written and the read-out keeps its text.
void Form1::HScroll1_Change()
{
    Timer3->setInterval(0);
    const int value = HScroll1->value();
    if (value > -500 && value < 500)
        Label2->setText(QStringLiteral("Center"));
    MediaEngine &m = engine();
    m.Balance(value);
    if (value < -500) {
        if (const std::optional<int> balance = m.Balance())
            Label2->setText(QStringLiteral("Balance:") + percent(-(*balance / 50.0))
                            + QStringLiteral(" % Left "));
    }
    if (value > 500) {
        if (const std::optional<int> balance = m.Balance())
            Label2->setText(QStringLiteral("Balance :") + percent(*balance / 50.0)
                            + QStringLiteral(" % Right "));
    }
}

// The mute state lives in the engine alone. A read that fails counts as muted in the first
// test and as not muted in the second, so an engine that cannot be reached only ever shows
// "SOUND:ON".
void Form1::Label1_Click()
{
    MediaEngine &m = engine();
    const std::optional<bool> muted = m.Mute();
    if (!muted || *muted) {
        m.Mute(false);
        Label2->setText(QStringLiteral("SOUND:ON"));
        return;
    }
    const std::optional<bool> again = m.Mute();
    if (!again || !*again) {
        m.Mute(true);
        Label2->setText(QStringLiteral("SOUND:OFF"));
    }
}
