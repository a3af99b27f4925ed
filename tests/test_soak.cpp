// A thousand commands in random order on the real main window and the real GStreamer engine,
// companion windows opening and closing among them: the program keeps answering, its memory
// stays put, and at the end the engine and the window agree and a good file plays.

#include "companions/form3.h"
#include "companions/form4.h"
#include "controls/label.h"
#include "controls/timer.h"
#include "main_window/form1.h"
#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"
#include "support/chosen_file.h"
#include "support/engines.h"
#include "support/fixtures.h"
#include "support/modal_closer.h"
#include "support/resident_memory.h"
#include "support/stall_watch.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSlider>
#include <QTest>


#include <malloc.h>

using Fixtures::Format;

namespace {

constexpr int Commands = 1000;
// Memory is compared from here on: by then every kind of command has run many times and the
// libraries' caches (the file dialog's, GStreamer's per-file ones) have filled.
constexpr int Settled = 300;
constexpr double AllowedGrowthMb = 5.0;

// The visualizers and sound panels on screen.
QList<QWidget *> companions()
{
    QList<QWidget *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if ((qobject_cast<Form3 *>(window) || qobject_cast<Form4 *>(window)) && window->isVisible())
            shown << window;
    }
    return shown;
}

// Closes the visualizers and sound panels and gives the memory freed back to the system, so
// that resident memory tells what the program holds rather than what the allocator has kept
// for later; returns it in MB.
double settledResidentMb()
{
    for (QWidget *window : companions())
        window->close();
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    return residentMb();
}

void click(QWidget *widget, QPoint at = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void thousandCommands();
};

void TestSoak::initTestCase()
{
    // One heap for every thread, as the program has, and set before GStreamer starts its
    // threads: with a heap for each new thread, up to sixteen, what they keep grows with how
    // the threads happened to meet rather than with what the program holds.
    mallopt(M_ARENA_MAX, 1);
}

void TestSoak::thousandCommands()
{
    QStringList files;
    for (Format format : {Format::Mp3, Format::Wav, Format::Flac, Format::Ogg, Format::Mp4Aac})
        files << Fixtures::tone({format, 1.5});
    files << Fixtures::tone({Format::Mp3NoLengthHeader, 2.0});
    QVERIFY(!files.contains(QString()));
    const QString good = Fixtures::tone({Format::Mp3, 3.0});
    QVERIFY(!good.isEmpty());
    // One that is no sound at all, so some plays end with their "CANNOT PLAY " box.
    QFile text(Fixtures::folder() + QStringLiteral("/notes.mp3"));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a sound\n") > 0);
    text.close();
    files << text.fileName();

    Form1 form(&realTimeSilentEngine);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto closer = std::make_unique<ModalCloser>();
    StallWatch watch;
    QRandomGenerator random(20240611);
    QHash<QString, int> counts;
    QElapsedTimer clock;
    clock.start();
    double settledMb = 0;

    for (int i = 0; i < Commands; ++i) {
        if (i == Settled)
            settledMb = settledResidentMb();
        const QString &path = files[random.bounded(int(files.size()))];
        switch (random.bounded(14)) {
        case 0:
            ++counts[QStringLiteral("open")];
            chooseFile(form, path);
            break;
        case 1:
            ++counts[QStringLiteral("open through the dialog")];
            closer->answerDialog = ModalCloser::typePath(path);
            click(form.Command1);
            closer->answerDialog = nullptr;
            break;
        case 2:
        case 3:
            ++counts[QStringLiteral("play")];
            click(form.Command2);
            break;
        case 4:
            ++counts[QStringLiteral("pause")];
            click(form.Command3);
            break;
        case 5:
            ++counts[QStringLiteral("next")];
            form.List1->setCurrentRow(int(random.bounded(form.List1->count() + 1)) - 1);
            click(form.Command4);
            break;
        case 6:
            ++counts[QStringLiteral("previous")];
            click(form.Command5);
            break;
        case 7:
            ++counts[QStringLiteral("stop")];
            click(form.Command6);
            break;
        case 8:
            ++counts[QStringLiteral("slider click")];
            click(form.Slider1, QPoint(random.bounded(form.Slider1->width()),
                                       form.Slider1->height() / 2));
            break;
        case 9:
            ++counts[QStringLiteral("volume")];
            form.HScroll2->setValue(random.bounded(form.HScroll2->minimum(), form.HScroll2->maximum() + 1));
            break;
        case 10:
            ++counts[QStringLiteral("balance")];
            form.HScroll1->setValue(random.bounded(form.HScroll1->minimum(), form.HScroll1->maximum() + 1));
            break;
        case 11:
            ++counts[QStringLiteral("mute")];
            click(form.Label1);
            break;
        case 12: {
            ++counts[QStringLiteral("companion opened")];
            const int which = random.bounded(4);
            if (which == 0)
                click(form.Command8);
            else if (which == 1)
                click(form.Command9);
            else
                (which == 2 ? form.mnueq : form.j)->trigger();
            break;
        }
        case 13:
            if (const QList<QWidget *> open = companions(); !open.isEmpty()) {
                ++counts[QStringLiteral("companion closed")];
                open[random.bounded(int(open.size()))]->close();
            }
            break;
        }
        QTest::qWait(random.bounded(10));
    }

    const double endMb = settledResidentMb();
    qInfo("%d commands in %.1f s; longest gap between ticks %lld ms; %lld boxes answered",
          Commands, clock.elapsed() / 1000.0, watch.longestGapMs(), qsizetype(closer->boxes.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        qInfo("  %s: %d", qPrintable(it.key()), it.value());
    qInfo("resident memory: %.1f MB after %d commands, %.1f MB after %d", settledMb, Settled, endMb,
          Commands);
    QVERIFY2(watch.longestGapMs() < 1000, QByteArray::number(watch.longestGapMs()));
    QVERIFY(Form3::openWindows().isEmpty());
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back for a while, so only a plain build can tell.
    QVERIFY2(endMb - settledMb < AllowedGrowthMb, qPrintable(QString::number(endMb - settledMb)));
#endif

    // A good file plays, its box read for a moment; the window and the engine agree on what
    // they show.
    closer.reset();
    ModalCloser reader(500);
    chooseFile(form, good);
    click(form.Command2);
    QVERIFY(awaitVerdict(form));
    QCOMPARE(reader.boxes.size(), 1);
    QCOMPARE(reader.boxes[0].text, QStringLiteral("NOW PLAYING "));
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEVPLAYER   :") + QFileInfo(good).fileName());
    MediaEngine &m = form.engine();
    QVERIFY(form.Timer2->Enabled());
    QCOMPARE(form.Slider1->maximum(), 3);
    const double from = m.CurrentPosition().value_or(-1);
    QTest::qWait(500);
    QVERIFY2(m.CurrentPosition().value_or(-1) > from + 0.3,
             qPrintable(QStringLiteral("%1 then %2").arg(from).arg(m.CurrentPosition().value_or(-1))));
    QTRY_COMPARE(form.Slider1->value(), qRound(*m.CurrentPosition()));
    QCOMPARE(m.Balance(), std::optional<int>(form.HScroll1->value()));
    const std::optional<bool> muted = m.Mute();
    QVERIFY(muted);
    click(form.Label1);
    QCOMPARE(m.Mute(), std::optional<bool>(!*muted));
    QCOMPARE(form.Label2->text(), *muted ? QStringLiteral("SOUND:ON") : QStringLiteral("SOUND:OFF"));
}

QTEST_MAIN(TestSoak)
#include "test_soak.moc"
