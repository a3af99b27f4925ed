#include "main_window/form1.h"

#include <QFileInfo>
#include <QListWidget>
#include <QSlider>

Form1::Playback Form1::playback() const
{
    return m_playback;
}

QString Form1::playingFile() const
{
    return m_played.empty() ? QString() : m_played[m_playing];
}

std::optional<double> Form1::length()
{
    return engine().Duration();
}

std::optional<double> Form1::position()
{
    return engine().CurrentPosition();
}

bool Form1::hasBeenShown() const
{
    return m_shownOnce;
}

void Form1::resume()
{
    if (engine().Play())
        setPlayback(Playback::Playing);
}

void Form1::addChosenFile(const QString &path)
{
    CommonDialog1.FileName = path;
    CommonDialog1.FileTitle = QFileInfo(path).fileName();
    // The list shows the bare name; the entry keeps the full path for the next command.
    auto *entry = new QListWidgetItem(CommonDialog1.FileTitle, List1);
    entry->setData(Qt::UserRole, CommonDialog1.FileName);
    file = CommonDialog1.FileName;
}

void Form1::clickSliderAt(int seconds)
{
    if (seconds < Slider1->minimum() || seconds > Slider1->maximum())
        return;
    Slider1->setValue(seconds);
    Slider1_Click();
}

void Form1::setPlayback(Playback playback)
{
    if (m_playback == playback)
        return;
    m_playback = playback;
    emit playbackChanged();
}

void Form1::openedForPlaying(const QString &name)
{
    m_played.push_back(name);
    m_playing = m_played.size() - 1;
    emit playingFileChanged();
}

// The engine's previous command goes one file further back each time, and stays on the first.
void Form1::steppedBack()
{
    if (m_playing > 0)
        --m_playing;
    emit playingFileChanged();
}
