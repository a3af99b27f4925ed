#include "main_window/form1.h"

#include "companions/form3.h"
#include "main_window/timer.h"
#include "main_window/units.h"

#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QSlider>

namespace {

// The program's own message box: title "Player", an OK button and no icon; waits for the user
// while the timers go on ticking.
void showMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Player"), text, QMessageBox::Ok, parent);
    box.exec();
}

std::string localName(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The engine's duration in whole seconds, or nothing when it cannot be read.
std::optional<int> wholeSeconds(MediaEngine &engine)
{
    const std::optional<double> duration = engine.Duration();
    return duration ? roundHalfEven(*duration) : std::nullopt;
}

// A slider never counts below 0, so a maximum under its minimum is refused.
void setSliderMaximum(QSlider *slider, std::optional<int> maximum)
{
    if (maximum && *maximum >= slider->minimum())
        slider->setMaximum(*maximum);
}

} // namespace

void Form1::Command1_Click()
{
    CommonDialog1.Filter =
        QStringLiteral("ALL FORMAT(*.*)|*.*|MP3(*.mp3)|*.MP3|WAV(*.WAV)|*.wav|MP4(*.mp4)|*.mp4|*.cda");
    // A cancelled dialog adds nothing: a stale or empty entry would only be junk in the playlist.
    if (!CommonDialog1.ShowOpen(this))
        return;
    // The list shows the bare name; the entry keeps the full path for the next command.
    auto *entry = new QListWidgetItem(CommonDialog1.FileTitle, List1);
    entry->setData(Qt::UserRole, CommonDialog1.FileName);
    file = CommonDialog1.FileName;
}

void Form1::Command2_Click()
{
    MediaEngine &m = engine();
    // A file that cannot be opened is said so, and nothing else changes.
    if (!m.Open(localName(file))) {
        showMessage(this, QStringLiteral("CANNOT PLAY ") + file + QLatin1Char('\n')
                              + QString::fromStdString(m.LastError()));
        return;
    }
    Timer2->setEnabled(true);
    for (Form3 *visualizer : Form3::openWindows()) {
        visualizer->Timer1->setInterval(100);
        visualizer->Timer1->setEnabled(true);
    }
    m.Play();
    positionDisplayMayChange();
    setWindowTitle(QStringLiteral("ZEVPLAYER   :") + CommonDialog1.FileTitle);
    showMessage(this, QStringLiteral("NOW PLAYING "));
    setSliderMaximum(Slider1, wholeSeconds(m));
    Timer1->setEnabled(true);
    setSliderMaximum(Slider1, wholeSeconds(m));
    if (const std::optional<int> interval = wholeSeconds(m))
        Timer1->setInterval(*interval);
}

void Form1::Command3_Click()
{
    engine().Pause();
    positionDisplayMayChange();
}

void Form1::Command4_Click()
{
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    const QString name = selected.isEmpty() ? QString() : selected.constFirst()->data(Qt::UserRole).toString();
    MediaEngine &m = engine();
    m.Open(localName(name));
    m.Play();
    positionDisplayMayChange();
}

void Form1::Command5_Click()
{
    engine().Previous();
    positionDisplayMayChange();
}

void Form1::Command6_Click()
{
    engine().Stop();
    positionDisplayMayChange();
    Timer2->setEnabled(false);
    for (Form3 *visualizer : Form3::openWindows())
        visualizer->Timer1->setEnabled(false);
}
