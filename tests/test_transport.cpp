// The transport buttons against an engine that fails on demand: each command's steps, their
// order, and how each handler goes on past a failing step.

#include "companions/form3.h"
#include "controls/progress_bar.h"
#include "controls/timer.h"
#include "main_window/form1.h"
#include "engine/client/engine_loader.h"
#include "support/engine_helpers.h"
#include "support/engines.h"
#include "support/fixtures.h"
#include "support/chosen_file.h"
#include "support/fake_engine.h"
#include "support/levels.h"
#include "support/modal_closer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Creates an empty file, or empties one of that name already there, and returns its full path. The
// file is closed when f goes out of scope. Nothing in it can be played, which does not matter to
// the fake engine.
QString touch(const QString &dir, const QString &name)
{
    QFile f(dir + QLatin1Char('/') + name);
    f.open(QIODevice::WriteOnly);
    return f.fileName();
}

} // namespace

// Most tests run on the fake engine, where the exact list of calls can be compared and single
// operations made to fail. Those that need real durations, seeking or load verdicts build their
// own window on a real engine.
class TestTransport : public QObject
{
    Q_OBJECT

private:
    // A shown main window on a fake engine, its position display held still so that only the
    // commands touch the engine.
    struct Player
    {
        // The window is shown first and Timer1 stopped after, so a test that wants the timer
        // running has to start it itself, as pausePreviousStop does.
        Player()
            : form(&FakeEngine::make)
        {
            form.show();
            form.Timer1->setEnabled(false);
        }
        FakeEngine &fake() { return FakeEngine::of(form); }
        Form1 form;
    };

    // The closer has to exist before the click, because the click does not return until the dialog
    // is gone. With no answer set, it dismisses the dialog without a choice.
    static void cancelDialog(Form1 &form)
    {
        ModalCloser closer;
        form.Command1_Click();
    }

    // Shared by all tests of the class and kept until the end, so files from earlier tests stay in
    // it. A test that compares a whole folder listing needs a folder of its own.
    QTemporaryDir m_dir;

private slots:
    void dialogOffersTheFiltersInOrder_data();
    void dialogOffersTheFiltersInOrder();
    void openAddsTheChosenFile();
    void cancelledOpenChangesNothing();
    void play_data();
    void play();
    void failedOpenChangesNothing_data();
    void failedOpenChangesNothing();
    void playAndStopDriveOpenVisualizers();
    void playWithoutTheEngineProgram();
    void givenUpWhilePlayingSaysWhy();
    void nextPlaysTheSelectedEntry_data();
    void nextPlaysTheSelectedEntry();
    void nextAndPreviousDescribeTheFilePlaying();
    void observersHearTheVerdictBeforeItsBox_data();
    void observersHearTheVerdictBeforeItsBox();
    void pausePreviousStop_data();
    void pausePreviousStop();
};

void TestTransport::dialogOffersTheFiltersInOrder_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");

    // In the order QStringList::sort() gives, by character code: capitals come before small
    // letters, so "B.WAV" stands before "a.wav".
    const QStringList everything = {"B.WAV", "LOUD.MP3", "a.wav", "c.mp4", "notes.txt", "song.mp3",
                                    "track01.cda"};
    QTest::newRow("all formats, in force") << 0 << "ALL FORMAT(*.*) (*.*)" << everything;
    QTest::newRow("mp3 in either case") << 1 << "MP3(*.mp3) (*.MP3)"
                                        << QStringList{"LOUD.MP3", "song.mp3"};
    QTest::newRow("wav in either case") << 2 << "WAV(*.WAV) (*.wav)" << QStringList{"B.WAV", "a.wav"};
    QTest::newRow("mp4") << 3 << "MP4(*.mp4) (*.mp4)" << QStringList{"c.mp4"};
    QTest::newRow("lone cd track pattern") << 4 << "*.cda (*.cda)" << QStringList{"track01.cda"};
}

void TestTransport::dialogOffersTheFiltersInOrder()
{
    QFETCH(int, filter);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);

    QTemporaryDir dir;
    for (const char *name : {"song.mp3", "LOUD.MP3", "a.wav", "B.WAV", "c.mp4", "track01.cda", "notes.txt"})
        touch(dir.path(), QString::fromLatin1(name));

    Player player;
    QStringList filters;
    QString inForce;
    QStringList listed;
    bool listedInTime = false;
    ModalCloser closer;
    // Runs inside the dialog's own event loop while Command1_Click() is still waiting. The results
    // are kept in locals and checked after the click, since a failing QCOMPARE in here would leave
    // just this lambda, not the test.
    closer.answerDialog = [&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        filters = dialog->nameFilters();
        // Read before another filter is selected below, as this is the one the dialog opened with.
        inForce = dialog->selectedNameFilter();
        dialog->setDirectory(dir.path());
        dialog->selectNameFilter(filters.value(filter));
        // The list inside Qt's own file dialog, found by its object name; a native system dialog
        // would have no such child.
        auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
        // The dialog's file model reads the folder in the background, so the list is rebuilt on
        // each poll until it matches or the wait runs out.
        listedInTime = QTest::qWaitFor([&] {
            listed.clear();
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                // Entries the filter rejects can stay in the model as disabled rows, so enabled
                // rows alone count as offered.
                if (index.flags() & Qt::ItemIsEnabled)
                    listed << index.data().toString();
            }
            listed.sort();
            return listed == shown;
        });
        // Closes the dialog without choosing, which lets Command1_Click() return.
        dialog->reject();
    };
    player.form.Command1_Click();

    QCOMPARE(filters.size(), 5);
    QCOMPARE(filters.value(filter), text);
    QCOMPARE(inForce, filters.value(0));
    // Compared ahead of the timeout flag so that a mismatch prints both lists rather than a bare
    // false.
    QCOMPARE(listed, shown);
    QVERIFY(listedInTime);
}

void TestTransport::openAddsTheChosenFile()
{
    QTemporaryDir elsewhere;
    // The umlaut shows whether the name survives both forms: as text in the list and the dialog's
    // fields, and as encoded file name bytes in form.file and the entry's data.
    const QString path = touch(elsewhere.path(), QStringLiteral("Träume am Fluss.wav"));
    Player player;
    Form1 &form = player.form;

    chooseThroughDialog(form, path);
    QCOMPARE(form.CommonDialog1.FileName, path);
    QCOMPARE(form.CommonDialog1.FileTitle, QStringLiteral("Träume am Fluss.wav"));
    QCOMPARE(form.file, QFile::encodeName(path));
    QCOMPARE(form.List1->count(), 1);
    QCOMPARE(form.List1->item(0)->text(), QStringLiteral("Träume am Fluss.wav"));
    // The entry shows the bare name but carries the full path in its user data; without it a file
    // from another folder could not be found again when the entry is played.
    QCOMPARE(form.List1->item(0)->data(Qt::UserRole).toByteArray(), QFile::encodeName(path));

    // The same file twice gives two equal entries; the open command never touches the engine.
    chooseThroughDialog(form, path);
    QCOMPARE(form.List1->count(), 2);
    QCOMPARE(form.List1->item(1)->text(), form.List1->item(0)->text());
    // This holds because the test never asks for player.fake(): the engine is not made with the
    // window, and opening files does not call for it.
    QVERIFY(!form.hasEngine());
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEV PLAYER"));
}

void TestTransport::cancelledOpenChangesNothing()
{
    Player player;
    Form1 &form = player.form;

    // Before any choice: nothing to add, and file stays empty.
    cancelDialog(form);
    QCOMPARE(form.List1->count(), 0);
    QVERIFY(form.file.isEmpty());
    QVERIFY(form.CommonDialog1.FileTitle.isEmpty());

    const QString path = touch(m_dir.path(), QStringLiteral("first.mp3"));
    chooseThroughDialog(form, path);
    // A cancel after an earlier choice must not add the remembered file a second time, nor forget
    // it.
    cancelDialog(form);
    QCOMPARE(form.List1->count(), 1);
    QCOMPARE(form.file, QFile::encodeName(path));
    QCOMPARE(form.CommonDialog1.FileName, path);
    QCOMPARE(form.CommonDialog1.FileTitle, QStringLiteral("first.mp3"));
}

void TestTransport::play_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("interval");

    // The slider's maximum comes from the duration in whole seconds (half to even), and so
    // does Timer1's interval, the seconds taken as milliseconds.
    QTest::newRow("215.6 s") << 215.6 << "" << 216 << 216;
    // Halves go to the even neighbour, so 215.5 and 216.5 both become 216, where ordinary rounding
    // would give 217 for the second.
    QTest::newRow("215.5 s to even") << 215.5 << "" << 216 << 216;
    QTest::newRow("216.5 s to even") << 216.5 << "" << 216 << 216;
    QTest::newRow("2.5 s to even") << 2.5 << "" << 2 << 2;
    QTest::newRow("3.5 s to even") << 3.5 << "" << 4 << 4;
    QTest::newRow("duration 0 stops Timer1") << 0.0 << "" << 0 << 0;
    // The slider takes 70000, but the timer refuses an interval above 65535 and keeps the 10 it
    // had.
    QTest::newRow("interval over 65535 refused") << 70000.4 << "" << 70000 << 10;
    QTest::newRow("failed Play goes on") << 215.6 << "Play" << 216 << 216;
    // Without a duration both keep the values of a new window, 10 and 10.
    QTest::newRow("failed Duration keeps both") << 215.6 << "Duration?" << 10 << 10;
}

void TestTransport::play()
{
    QFETCH(double, duration);
    QFETCH(QString, failing);
    QFETCH(int, maximum);
    QFETCH(int, interval);

    Player player;
    Form1 &form = player.form;
    const QString path = touch(m_dir.path(), QStringLiteral("tune.mp3"));
    chooseThroughDialog(form, path);
    FakeEngine &fake = player.fake();
    fake.duration = duration;
    fake.fail(failing);
    QVERIFY(!form.Timer2->Enabled());
    // Taken before the click and compared after the box is answered: Timer2 must have ticked while
    // the box was up for the bars to differ.
    const QList<int> barsBefore = levelBars(form);

    // The box stays up a while, as it would for a user: the timers go on meanwhile.
    ModalCloser closer(250);
    form.Command2_Click();
    QVERIFY(awaitVerdict(form));

    // The list is the same for all rows: after a failed Play the handler still asks for the
    // duration, and a failed duration read does not cut the later ones short.
    QCOMPARE(fake.calls(), (QStringList{"Open " + path, "Play", "Duration?", "Duration?", "Duration?"}));
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEVPLAYER   :tune.mp3"));
    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].text, QStringLiteral("NOW PLAYING "));
    QCOMPARE(closer.boxes[0].title, QStringLiteral("Player"));
    QCOMPARE(closer.boxes[0].icon, QMessageBox::NoIcon);
    QCOMPARE(closer.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(form.Timer2->Enabled());
    QVERIFY(levelBars(form) != barsBefore);
    QCOMPARE(form.Slider1->maximum(), maximum);
    // Player stopped this timer, so it is the play command that started it again, even in the row
    // where the interval becomes 0.
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Interval(), interval);
    QCOMPARE(form.file, QFile::encodeName(path));
}

void TestTransport::failedOpenChangesNothing_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("barsMoving");

    // With nothing chosen the path is empty, yet the play command still asks the engine to open it
    // and reports the refusal in the same way.
    QTest::newRow("nothing chosen yet") << false << false;
    QTest::newRow("chosen file, bars moving") << true << true;
}

void TestTransport::failedOpenChangesNothing()
{
    QFETCH(bool, chosen);
    QFETCH(bool, barsMoving);

    Player player;
    Form1 &form = player.form;
    Form3 visualizer;
    // Names and reasons are shown as they are, never read as markup.
    const QString path = chosen ? touch(m_dir.path(), QStringLiteral("<b>broken.mp3")) : QString();
    if (chosen)
        chooseThroughDialog(form, path);
    // One tick by hand moves the bars off their starting heights, so a command that reset them
    // would be noticed.
    form.Timer2_Timer();
    form.Timer2->setEnabled(barsMoving);
    // A minute is far longer than the test takes, so even with Timer2 running no tick falls inside
    // it and any change in the bars would come from the command.
    form.Timer2->setInterval(60000);
    // Inside the starting range of 0 to 10 but not at either end, so a reset would show.
    form.Slider1->setValue(7);
    FakeEngine &fake = player.fake();
    fake.fail(QStringLiteral("Open"));
    fake.error = "no decoder for <i>this</i> file";
    const QList<int> bars = levelBars(form);

    ModalCloser closer(150);
    form.Command2_Click();
    QVERIFY(awaitVerdict(form));

    QCOMPARE(closer.boxes.size(), 1);
    QCOMPARE(closer.boxes[0].title, QStringLiteral("Player"));
    QCOMPARE(closer.boxes[0].text, "CANNOT PLAY " + path + "\nno decoder for <i>this</i> file");
    QCOMPARE(closer.boxes[0].format, Qt::PlainText);
    // The handler stops at the failed Open. The next command differs: it goes on to Play, as
    // nextPlaysTheSelectedEntry checks.
    QCOMPARE(fake.calls(), QStringList{"Open " + path});
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEV PLAYER"));
    QCOMPARE(levelBars(form), bars);
    QCOMPARE(form.Timer2->Enabled(), barsMoving);
    QVERIFY(!form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Interval(), 10);
    QCOMPARE(form.Slider1->maximum(), 10);
    QCOMPARE(form.Slider1->value(), 7);
    // The visualizer is open but was never started; a play that failed must not set it moving.
    QVERIFY(!visualizer.Timer1->Enabled());
}

// The engine program lies beside the player, not beside this test: the play command says that
// nothing can play and why, and changes nothing.
void TestTransport::playWithoutTheEngineProgram()
{
    Form1 form([] { return loadDesktopEngine(postToMainThread()); });
    form.show();
    form.Timer1->setEnabled(false);
    const QString path = touch(m_dir.path(), QStringLiteral("song.mp3"));
    chooseThroughDialog(form, path);

    ModalCloser closer;
    form.Command2_Click();
    QVERIFY(awaitVerdict(form));

    QCOMPARE(closer.boxes.size(), 1);
    // Compared as far as the fixed wording goes, since the reason after it depends on where the
    // test runs.
    QVERIFY2(closer.boxes[0].text.startsWith("CANNOT PLAY " + path
                                             + "\nThe sound engine cannot start: "),
             qPrintable(closer.boxes[0].text));
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEV PLAYER"));
    QVERIFY(!form.Timer2->Enabled());
}

// A file given up while it plays says why as a failed play command does: one box for each
// give-up, and one that comes while a box waits for its user shows once that box is answered.
void TestTransport::givenUpWhilePlayingSaysWhy()
{
    Player player;
    Form1 &form = player.form;
    const QString path = touch(m_dir.path(), QStringLiteral("tune.mp3"));
    chooseThroughDialog(form, path);
    FakeEngine &fake = player.fake();
    fake.opened = path.toStdString();

    // The box stays up for 300 ms so that the give-up sent after 100 ms arrives while it is still
    // waiting for its answer.
    ModalCloser closer(300);
    form.Command2_Click();
    // The engine gives up while "NOW PLAYING " is still up.
    QTimer::singleShot(100, [&] { fake.tell({EngineEvent::Kind::GaveUp, 0, "The sound stopped."}); });
    QVERIFY(awaitVerdict(form));
    QVERIFY(QTest::qWaitFor([&] { return closer.boxes.size() == 2; }, 3000));
    QCOMPARE(closer.boxes[0].text, QStringLiteral("NOW PLAYING "));
    QCOMPARE(closer.boxes[1].text, "CANNOT PLAY " + path + "\nThe sound stopped.");
    QCOMPARE(closer.boxes[1].title, QStringLiteral("Player"));

    // Comes with no box waiting and for the same file as before: it must still get a box of its
    // own rather than be dropped as a repeat.
    fake.tell({EngineEvent::Kind::GaveUp, 0, "The file changed."});
    QVERIFY(QTest::qWaitFor([&] { return closer.boxes.size() == 3; }, 3000));
    QCOMPARE(closer.boxes[2].text, "CANNOT PLAY " + path + "\nThe file changed.");
    // Longer than the 300 ms a box stays up, so a surplus box would have had time to appear and be
    // counted.
    QTest::qWait(400);
    QCOMPARE(closer.boxes.size(), 3);
}

void TestTransport::playAndStopDriveOpenVisualizers()
{
    Player player;
    Form1 &form = player.form;
    // Held by pointer so that one can be destroyed in the middle of the test.
    auto first = std::make_unique<Form3>();
    auto second = std::make_unique<Form3>();
    // Set to 0 beforehand, so the 100 found after the play command is known to come from it.
    first->Timer1->setInterval(0);
    second->Timer1->setInterval(0);

    ModalCloser closer;
    form.Command2_Click();
    QVERIFY(awaitVerdict(form));
    for (Form3 *visualizer : {first.get(), second.get()}) {
        QVERIFY(visualizer->Timer1->Enabled());
        QCOMPARE(visualizer->Timer1->Interval(), 100);
    }

    // One closed before the stop is not reached; the one left stops.
    first.reset();
    // With the first visualizer destroyed, the stop command must go by the windows still open; a
    // pointer kept from the play command would now lead to freed memory.
    form.Command6_Click();
    QVERIFY(!second->Timer1->Enabled());
}

void TestTransport::nextPlaysTheSelectedEntry_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("failing");

    QTest::newRow("entry from another folder") << 1 << "";
    QTest::newRow("first entry") << 0 << "";
    QTest::newRow("failed Open goes on to Play") << 1 << "Open";
}

void TestTransport::nextPlaysTheSelectedEntry()
{
    QFETCH(int, selected);
    QFETCH(QString, failing);

    QTemporaryDir other;
    // Two folders, so that the bare name shown in the list is not enough to open the second file.
    const QStringList paths = {touch(m_dir.path(), QStringLiteral("one.mp3")),
                               touch(other.path(), QStringLiteral("twö.wav"))};
    Player player;
    Form1 &form = player.form;
    // The second file is chosen last and so remains form.file. In the row that plays the first
    // entry, that shows the next command leaves the chosen file alone.
    for (const QString &path : paths)
        chooseThroughDialog(form, path);
    form.List1->setCurrentRow(selected);
    FakeEngine &fake = player.fake();
    fake.duration = 42.4;
    fake.fail(failing);

    ModalCloser closer;
    form.Command4_Click();
    QVERIFY(awaitVerdict(form));

    // The bare name on show, the full path to the engine. A file that came in is described as
    // the play command describes its own; one refused leaves the window as it was. Neither
    // shows a box, nor touches the chosen file or the timers' running.
    const bool loaded = failing.isEmpty();
    const QStringList describing = {"Duration?", "Duration?"};
    // A failed Open is still followed by Play, but not by the duration reads that set the slider
    // and Timer1. A loaded file of 42.4 s gives 42 for both; a refused one leaves the 10 of a new
    // window.
    QCOMPARE(fake.calls(), QStringList({"Open " + paths.value(selected), "Play"}) + (loaded ? describing : QStringList()));
    QVERIFY(closer.boxes.isEmpty());
    QCOMPARE(form.windowTitle(), loaded ? "ZEVPLAYER   :" + form.List1->item(selected)->text()
                                        : QStringLiteral("ZEV PLAYER"));
    QCOMPARE(form.Slider1->maximum(), loaded ? 42 : 10);
    QCOMPARE(form.Timer1->Interval(), loaded ? 42 : 10);
    QCOMPARE(form.file, QFile::encodeName(paths[1]));
    QVERIFY(!form.Timer1->Enabled());
    QVERIFY(!form.Timer2->Enabled());
}

// After ">>" and "<<" the caption, the slider's range and Timer1's interval are those of the
// file that plays, so the whole of a longer file can be reached with the slider.
void TestTransport::nextAndPreviousDescribeTheFilePlaying()
{
    const QString shorter = Fixtures::tone({Fixtures::Format::Wav, 4.0, 440.0, 0.25, 1});
    const QString longer = Fixtures::tone({Fixtures::Format::Ogg, 12.0, 440.0, 0.25, 1});
    QVERIFY(!shorter.isEmpty() && !longer.isEmpty());
    Form1 form(realTimeSilentEngine);
    form.show();
    chooseFile(form, shorter);
    QCOMPARE(playAndAnswer(form, 0).size(), 1);
    QCOMPARE(form.Slider1->maximum(), 4);

    chooseFile(form, longer);
    struct Step { void (Form1::*command)(); QString file; int seconds; };
    // Next plays the selected second entry, then previous goes back to the first, so the range has
    // to grow from 4 to 12 and shrink again. The order matters: each step relies on the file the
    // one before left playing.
    const Step steps[] = {{&Form1::Command4_Click, longer, 12}, {&Form1::Command5_Click, shorter, 4}};
    form.List1->setCurrentRow(1);
    for (const Step &step : steps) {
        ModalCloser closer;
        (form.*step.command)();
        QVERIFY(awaitVerdict(form));
        QVERIFY(closer.boxes.isEmpty());
        QCOMPARE(QFileInfo(QFile::decodeName(form.playingFile())).fileName(), QFileInfo(step.file).fileName());
        QCOMPARE(form.windowTitle(), "ZEVPLAYER   :" + QFileInfo(step.file).fileName());
        QCOMPARE(form.Slider1->maximum(), step.seconds);
        QCOMPARE(form.Timer1->Interval(), step.seconds);
    }

    // Back on the longer file, a click past the shorter one's end seeks.
    form.Command4_Click();
    QVERIFY(awaitVerdict(form));
    // 9 lies beyond the shorter file's 4 seconds. Had the slider kept that maximum, setValue would
    // have cut it to 4 and the seek would fall short.
    form.Slider1->setValue(9);
    form.Slider1_Click();
    // The wait lasts 5 s by default, too short for a file just started to reach 9 s by playing
    // alone, so passing means that the seek took place.
    QVERIFY(QTest::qWaitFor([&] { return form.position().value_or(0) >= 9; }));
}

// Every observer hears of a verdict before the box that follows it opens: the desktop shows
// the file the box speaks of while the box waits for its user.
void TestTransport::observersHearTheVerdictBeforeItsBox_data()
{
    QTest::addColumn<bool>("playable");
    QTest::newRow("NOW PLAYING") << true;
    QTest::newRow("CANNOT PLAY") << false;
}

void TestTransport::observersHearTheVerdictBeforeItsBox()
{
    QFETCH(bool, playable);

    Form1 form(silentEngine);
    form.show();
    const QString song = Fixtures::tone({Fixtures::Format::Wav, 2.0});
    // The file made by touch() is empty, so the engine has nothing to decode and the load fails.
    chooseFile(form, playable ? song : touch(m_dir.path(), QStringLiteral("noise.mp3")));
    bool announced = false;
    connect(&form, &Form1::playingFileChanged, this, [&] { announced = true; });
    std::optional<EngineEvent::Kind> heard;
    form.engine().Observe([&](const EngineEvent &event) {
        // Other events are ignored, so that one arriving after the verdict cannot overwrite it.
        if (event.kind == EngineEvent::Kind::Loaded || event.kind == EngineEvent::Kind::LoadFailed)
            heard = event.kind;
    });
    std::optional<EngineEvent::Kind> heardWhenBoxUp;
    bool announcedWhenBoxUp = false;
    QTimer watch;
    // Polls every millisecond, also from within the box's event loop, and records what had been
    // heard the first time a modal window is seen. Later ticks leave that record alone, so a
    // verdict arriving after the box cannot pass for one that came before it.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QApplication::activeModalWidget() && !heardWhenBoxUp) {
            // Seeked marks a box that opened with no verdict heard. The observer above never
            // stores that kind, so the comparison below then fails with a clear value.
            heardWhenBoxUp = heard.value_or(EngineEvent::Kind::Seeked);
            announcedWhenBoxUp = announced;
        }
    });
    watch.start(1);

    // The box is held for 100 ms, which gives the polling timer many ticks in which to see it.
    const QList<ModalCloser::Box> boxes = playAndAnswer(form, 100);
    QCOMPARE(boxes.size(), 1);
    QVERIFY(heardWhenBoxUp);
    QCOMPARE(*heardWhenBoxUp, playable ? EngineEvent::Kind::Loaded : EngineEvent::Kind::LoadFailed);
    // A change of playing file is announced for a file that loaded and not for one refused, so the
    // expected value is playable itself.
    QCOMPARE(announcedWhenBoxUp, playable);
}

void TestTransport::pausePreviousStop_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("barsAfter");

    // button: 0 pause, 1 previous, 2 stop
    QTest::newRow("pause") << 0 << "Pause" << false << true;
    QTest::newRow("failed pause") << 0 << "Pause" << true << true;
    QTest::newRow("previous") << 1 << "Previous" << false << true;
    QTest::newRow("failed previous") << 1 << "Previous" << true << true;
    QTest::newRow("stop") << 2 << "Stop" << false << false;
    // The bars stop whether or not the engine obeyed, while pause and previous leave them moving
    // either way.
    QTest::newRow("failed stop still stops the bars") << 2 << "Stop" << true << false;
}

void TestTransport::pausePreviousStop()
{
    QFETCH(int, button);
    QFETCH(QString, operation);
    QFETCH(bool, failing);
    QFETCH(bool, barsAfter);

    Player player;
    Form1 &form = player.form;
    form.Timer1->setEnabled(true);
    // An interval that differs from the starting 10, so that a command resetting the timer would
    // be noticed.
    form.Timer1->setInterval(216);
    form.Timer2->setEnabled(true);
    FakeEngine &fake = player.fake();
    if (failing)
        fake.fail(operation);
    fake.clearCalls();

    // Nothing was opened: the request goes to the engine all the same.
    const QList<QPushButton *> buttons = {form.Command3, form.Command5, form.Command6};
    // Clicks the real button instead of calling the handler, so the link between the two is tested
    // as well. The order of the list has to match the numbers in the data rows.
    QTest::mouseClick(buttons[button], Qt::LeftButton);

    // Position reads are left out because Timer1 runs in this test and may ask for the position at
    // any moment.
    QCOMPARE(fake.callsWithoutPositionReads(), QStringList{operation});
    QCOMPARE(form.Timer2->Enabled(), barsAfter);
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(form.Timer1->Interval(), 216);
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEV PLAYER"));
}

QTEST_MAIN(TestTransport)
#include "test_transport.moc"
