#pragma once

#include "engine/media_engine.h"
#include "playback/open_dialog.h"
#include "playback/position_pace.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ImageList;
class Label;
class ProgressBar;
class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollBar;
class QSlider;
class QWindow;
class Shape;
class Surface;
class Timer;

// The main window. Its controls are public members named as in the window's design; each
// control event has one handler, defined in the folder of the feature it serves:
//   playback/transport.cpp   Command1_Click .. Command6_Click
//   playback/position.cpp    Timer1_Timer, Slider1_Click, Timer2_Timer
//   playback/position_wake.cpp  when Timer1 needs to wake
//   playback/sound.cpp       HScroll2_Change, HScroll1_Change, Label1_Click
//   companions/open.cpp      Command8_Click, mnueq_Click, Command9_Click, j_Click
//   skins/skins.cpp          DEFAULT_Click, sk1_Click, Sk2_Click, sk3_Click, sk4_Click, sk5_Click
//   main_window/form1.cpp    Form_Activate, Form_MouseMove, Command7_Click, Form_Terminate
// What the desktop's media controls read and call beside the handlers is in
// playback/player_state.cpp.
class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    using EngineFactory = std::function<std::unique_ptr<MediaEngine>()>;

    // engineFactory makes the engine on its first use; by default the GStreamer engine
    // playing to the desktop's sound output.
    explicit Form1(EngineFactory engineFactory = {});
    ~Form1() override;

    // The program's main window, created on first use and never shown by this call.
    static Form1 *defaultInstance();
    static bool hasDefaultInstance();
    // The end of the program: stops the engine and releases the main window.
    static void releaseDefaultInstance();

    // The engine `m`, created by the first operation that needs it.
    MediaEngine &engine();
    bool hasEngine() const;
    // A play, next or previous command waits for the engine's verdict on its file.
    bool awaitsEngine() const;

    // The inside area below the menu bar, which carries the controls and the background picture.
    Surface *surface() const;

    QListWidget *List1;
    QPushButton *Command1;
    QPushButton *Command2;
    QPushButton *Command3;
    QPushButton *Command4;
    QPushButton *Command5;
    QPushButton *Command6;
    QSlider *Slider1;
    QPushButton *Command7;
    Label *Label1;
    Label *Label2;
    ProgressBar *ProgressBar1;
    ProgressBar *ProgressBar2;
    ProgressBar *ProgressBar3;
    ProgressBar *ProgressBar4;
    ProgressBar *ProgressBar5;
    ProgressBar *ProgressBar6;
    QScrollBar *HScroll1;
    QScrollBar *HScroll2;
    QPushButton *Command8;
    QPushButton *Command9;
    Shape *Shape1;
    Shape *Shape2;

    Timer *Timer1;
    Timer *Timer2;
    Timer *Timer3;
    OpenDialog CommonDialog1;
    std::unique_ptr<ImageList> ImageList1;

    QMenu *op;
    QMenu *SKIN;
    QAction *DEFAULT;
    QAction *sk1;
    QAction *Sk2;
    QAction *sk3;
    QAction *sk4;
    QAction *sk5;
    QMenu *mnus;
    QAction *mnueq;
    QAction *j;

    // The file the play command opens: the full path of the last file chosen, in the bytes the
    // file system has for it, which need not be UTF-8.
    QByteArray file;

    // Main window
    void Form_Activate();
    void Form_MouseMove(Qt::MouseButtons buttons);
    void Command7_Click();
    void Form_Terminate();

    // Transport
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();

    // Position display, seeking and level bars
    void Timer1_Timer();
    void Slider1_Click();
    void Timer2_Timer();

    // Something happened that the position display may show at Timer1's next tick: a
    // command, a seek, a load finishing, the thumb moved. Between such moments Timer1 wakes
    // only when its tick could show something new.
    void positionDisplayMayChange();

    // Volume, balance and mute
    void HScroll2_Change();
    void HScroll1_Change();
    void Label1_Click();

    // Companion windows
    void Command8_Click();
    void mnueq_Click();
    void Command9_Click();
    void j_Click();

    // Skins
    void DEFAULT_Click();
    void sk1_Click();
    void Sk2_Click();
    void sk3_Click();
    void sk4_Click();
    void sk5_Click();

    // What the desktop's media controls follow and use: playback as the engine has it, the
    // file playing (its name's bytes, as `file`), its length and position, and the moves of the
    // position and the volume.
    using Playback = PlaybackState;
    Playback playback() const;
    QByteArray playingFile() const;
    // What the file playing says of itself: the desktop shows it; the window never does.
    TrackTags playingTags() const;
    std::optional<double> length();
    std::optional<double> position();
    bool hasBeenShown() const;
    // Playing goes on from where it was paused, with none of the play command's steps.
    void resume();
    // What the open command does once the user has chosen the file named localName (its bytes
    // as the file system has them) in its dialog.
    void addChosenFile(const QByteArray &localName);
    // A seek from elsewhere than the slider: the engine, which knows its file's length, goes
    // to that second, and the thumb with it where the slider reaches.
    void seekTo(int seconds);

signals:
    void playbackChanged();
    void playingFileChanged();
    // Another file was chosen with the open command.
    void fileChosen();
    void lengthChanged();
    void tagsChanged();
    void seeked(int seconds);
    void volumeChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // What waits for the engine's verdict on a load.
    enum class Awaiting { Play, Next, Previous };

    void awaitLoad(std::uint64_t ticket, Awaiting command);
    void cancelAwait();
    void engineEvent(const EngineEvent &event);
    void reportToDesktop(const EngineEvent &event);
    void loadAnswered(bool loaded, const QString &reason);
    void sayGivenUp();
    void playSteps();
    void describePlayingFile();
    void followLength();

    void buildControls();
    void buildMenus();
    void connectHandlers();
    void windowActivated(QWindow *window);
    // After a Timer1 tick that read the position: when the next tick is needed.
    void paceTimer1(std::optional<double> position);

    EngineFactory m_engineFactory;
    std::unique_ptr<MediaEngine> m;
    Surface *m_surface;
    // The program's window that was active last, to tell a return from another of our
    // windows from a return from another application.
    QPointer<QWindow> m_lastActive;
    bool m_shownOnce = false;
    int lvl = 0;
    std::uint64_t m_awaitedLoad = 0;
    Awaiting m_awaiting = Awaiting::Play;
    // Files given up while they played, to be said once no box waits for its user.
    QStringList m_givenUp;
    // The slider and Timer1 follow the length of the file a command started and described.
    bool m_lengthFollowsFile = false;
    // What Slider1's tooltip shows, so that a tick rebuilds the text only when the thumb moved.
    std::optional<int> m_tooltipValue;
    PositionPace m_pace;
};
