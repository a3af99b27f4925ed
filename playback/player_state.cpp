#include "main_window/form1.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSlider>

#include <cmath>

Form1::Playback Form1::playback() const
{
    return m ? m->State() : Playback::Stopped;
}

QByteArray Form1::playingFile() const
{
    return m ? QByteArray::fromStdString(m->CurrentFile()) : QByteArray();
}

TrackTags Form1::playingTags() const
{
    return m ? m->Tags() : TrackTags();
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
    engine().Play();
}

void Form1::addChosenFile(const QByteArray &localName)
{
    // Text loses the bytes of a name that is not UTF-8: the dialog and the list show the name
    // as text, the entry and `file` keep the bytes for the engine.
    CommonDialog1.FileName = QFile::decodeName(localName);
    CommonDialog1.FileTitle = QFileInfo(CommonDialog1.FileName).fileName();
    // The list shows the bare name; the entry keeps the full path for the next command.
    auto *entry = new QListWidgetItem(CommonDialog1.FileTitle, List1);
    entry->setData(Qt::UserRole, localName);
    file = localName;
    emit fileChosen();
}

void Form1::seekTo(int seconds)
{
    if (seconds >= Slider1->minimum() && seconds <= Slider1->maximum())
        Slider1->setValue(seconds);
    engine().CurrentPosition(seconds);
    positionDisplayMayChange();
}

// The desktop hears of what the engine does, however it was asked.
void Form1::reportToDesktop(const EngineEvent &event)
{
    switch (event.kind) {
    case EngineEvent::Kind::StateChanged:
        emit playbackChanged();
        break;
    case EngineEvent::Kind::Loaded:
        emit playingFileChanged();
        break;
    case EngineEvent::Kind::LengthChanged:
        emit lengthChanged();
        break;
    case EngineEvent::Kind::TagsChanged:
        emit tagsChanged();
        break;
    // The desktop hears of a seek once it took effect, where it landed.
    case EngineEvent::Kind::Seeked:
        if (const std::optional<double> at = m ? m->CurrentPosition() : std::nullopt)
            emit seeked(int(std::lround(*at)));
        break;
    default:
        break;
    }
}
