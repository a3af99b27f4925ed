#include "main_window/form1.h"

#include "companions/form3.h"
#include "controls/placement.h"
#include "controls/timer.h"
#include "controls/units.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>

namespace {

// The program's own message box: title "Player", an OK button and no icon; waits for the user
// while the timers go on ticking. Its text is plain: file names and the engine's reasons are
// shown as they are, never read as markup. The box is wide enough for the window manager to
// show the title whole beside its buttons.
void showMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Player"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    keepTitleWhole(&box);
    box.exec();
}

QString caption(const QString &fileTitle)
{
    return QStringLiteral("ZEVPLAYER   :") + fileTitle;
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
    addChosenFile(QFile::encodeName(CommonDialog1.FileName));
}

// The play command waits for the engine's verdict on the file while the window goes on; only a
// file proven playable gets the play steps.
void Form1::Command2_Click()
{
    awaitLoad(engine().Open(file.toStdString()), Awaiting::Play);
}

void Form1::Command3_Click()
{
    engine().Pause();
    positionDisplayMayChange();
}

void Form1::Command4_Click()
{
    const QList<QListWidgetItem *> selected = List1->selectedItems();
    const QByteArray name = selected.isEmpty() ? QByteArray() : selected.constFirst()->data(Qt::UserRole).toByteArray();
    awaitLoad(engine().Open(name.toStdString()), Awaiting::Next);
}

void Form1::Command5_Click()
{
    awaitLoad(engine().Previous(), Awaiting::Previous);
}

void Form1::Command6_Click()
{
    cancelAwait();
    engine().Stop();
    positionDisplayMayChange();
    Timer2->setEnabled(false);
    for (Form3 *visualizer : Form3::openWindows())
        visualizer->stopBars();
}

bool Form1::awaitsEngine() const
{
    return m_awaitedLoad != 0;
}

// A newer command replaces the one waiting, whose verdict is then no news.
void Form1::awaitLoad(std::uint64_t ticket, Awaiting command)
{
    m_awaitedLoad = ticket;
    m_awaiting = command;
    if (ticket == 0) {
        unsetCursor();
        loadAnswered(false, QString::fromStdString(engine().LastError()));
        return;
    }
    setCursor(Qt::BusyCursor);
}

void Form1::cancelAwait()
{
    m_awaitedLoad = 0;
    unsetCursor();
}

void Form1::engineEvent(const EngineEvent &event)
{
    // Whatever the engine did may show in the position display.
    positionDisplayMayChange();
    switch (event.kind) {
    case EngineEvent::Kind::Loaded:
    case EngineEvent::Kind::LoadFailed:
        // Another file is in now: the slider and Timer1 keep to the length they have until
        // the command that loaded it describes it.
        if (event.kind == EngineEvent::Kind::Loaded)
            m_lengthFollowsFile = false;
        if (event.ticket != m_awaitedLoad)
            return;
        // The verdict is carried out once every observer has heard of the load: what follows
        // may wait in a box for its user, and the desktop must meanwhile know the file that
        // plays. A newer command in between takes over the wait, and this verdict is no news.
        QMetaObject::invokeMethod(
            this,
            [this, ticket = event.ticket, loaded = event.kind == EngineEvent::Kind::Loaded,
             reason = QString::fromStdString(event.reason)] {
                if (ticket != m_awaitedLoad)
                    return;
                cancelAwait();
                loadAnswered(loaded, reason);
            },
            Qt::QueuedConnection);
        break;
    case EngineEvent::Kind::LengthChanged:
        if (m_lengthFollowsFile)
            followLength();
        break;
    case EngineEvent::Kind::GaveUp:
        m_givenUp.append(QStringLiteral("CANNOT PLAY ") + QFile::decodeName(playingFile()) + QLatin1Char('\n')
                         + QString::fromStdString(event.reason));
        QMetaObject::invokeMethod(this, &Form1::sayGivenUp, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

// A file given up while it played says why as a play command that failed does, one box for
// each, never over another box: it waits until that one is answered.
void Form1::sayGivenUp()
{
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(250, this, &Form1::sayGivenUp);
        return;
    }
    while (!m_givenUp.isEmpty())
        showMessage(this, m_givenUp.takeFirst());
}

// A file that cannot be played is said so by the play command, and nothing else changes; the
// next and previous commands go on silently.
void Form1::loadAnswered(bool loaded, const QString &reason)
{
    switch (m_awaiting) {
    case Awaiting::Play:
        if (loaded)
            playSteps();
        else
            showMessage(this, QStringLiteral("CANNOT PLAY ") + QFile::decodeName(file) + QLatin1Char('\n') + reason);
        break;
    case Awaiting::Next:
        // Whatever plays then: the new file, or the one before when the new one failed.
        engine().Play();
        if (loaded)
            describePlayingFile();
        break;
    case Awaiting::Previous:
        if (loaded)
            describePlayingFile();
        break;
    }
}

void Form1::playSteps()
{
    MediaEngine &m = engine();
    Timer2->setEnabled(true);
    for (Form3 *visualizer : Form3::openWindows())
        visualizer->startBars();
    m.Play();
    setWindowTitle(caption(CommonDialog1.FileTitle));
    showMessage(this, QStringLiteral("NOW PLAYING "));
    setSliderMaximum(Slider1, wholeSeconds(m));
    Timer1->setEnabled(true);
    setSliderMaximum(Slider1, wholeSeconds(m));
    if (const std::optional<int> interval = wholeSeconds(m))
        Timer1->setInterval(*interval);
    m_lengthFollowsFile = true;
}

// A file started by ">>" or "<<" gets the caption, slider range and Timer1 interval the play
// command gives its file, without the box: a window still describing the file before would
// pin the thumb and refuse seeks past the old length.
void Form1::describePlayingFile()
{
    setWindowTitle(caption(QFileInfo(QFile::decodeName(playingFile())).fileName()));
    followLength();
    m_lengthFollowsFile = true;
}

// The engine may learn a file's length only while it plays (an MP3 without a length header):
// the slider and Timer1 then take it as the play command would have.
void Form1::followLength()
{
    MediaEngine &m = engine();
    setSliderMaximum(Slider1, wholeSeconds(m));
    if (const std::optional<int> interval = wholeSeconds(m))
        Timer1->setInterval(*interval);
}
