// The desktop's media controls against the main window on a real engine: what they offer
// and where their seeks go; and the volume bar's positions as the linear gain they see and set.

#include "desktop/mpris_player.h"
#include "desktop/mpris_service.h"
#include "main_window/form1.h"
#include "support/chosen_file.h"
#include "support/engine_helpers.h"
#include "support/engines.h"
#include "support/fixtures.h"
#include "support/modal_closer.h"

#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <limits>

class TestMpris : public QObject
{
    Q_OBJECT

private slots:
    void gainToBar_data();
    void gainToBar();
    void barToGainAndBack();
    void offersOnlyWhatDoesSomething();
    void seeksGoByTheFileThatPlays();
    void openUriPlaysAnyName();
    void metadataNamesWhatPlays();
};

void TestMpris::gainToBar_data()
{
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("bar");
    // 0 dB is the bar's right end; -6.02 dB half the amplitude; -25 dB its left end.
    QTest::newRow("full") << 1.0 << 2500;
    QTest::newRow("half") << 0.5 << 1898;
    QTest::newRow("-25 dB") << std::pow(10.0, -25.0 / 20) << 0;
    QTest::newRow("louder than full") << 2.0 << 2500;
    QTest::newRow("quieter than the bar") << 0.01 << 0;
    QTest::newRow("silence") << 0.0 << 0;
    QTest::newRow("negative") << -1.0 << 0;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 2500;
}

void TestMpris::gainToBar()
{
    QFETCH(double, gain);
    QFETCH(int, bar);
    QCOMPARE(volumeBarValue(gain, 0, 2500), bar);
}

// Every position of the bar reads as a gain that sets the bar to that same position.
void TestMpris::barToGainAndBack()
{
    for (int bar = 0; bar <= 2500; ++bar)
        QCOMPARE(volumeBarValue(volumeGain(bar), 0, 2500), bar);
    QCOMPARE(volumeGain(2500), 1.0);
}

namespace {

// The main window on a real engine, shown, with the desktop's controls following it; off any
// bus, as only the calls matter here.
struct Desktop
{
    Desktop()
        : form(silentEngine)
        , service(QDBusConnection(QStringLiteral("none")), nullptr)
    {
        form.show();
        service.follow(&form);
        player = service.findChild<MprisPlayer *>();
    }
    Form1 form;
    MprisService service;
    MprisPlayer *player;
};

} // namespace

// Play needs a chosen file, Seek a loaded one, Next a selected entry.
void TestMpris::offersOnlyWhatDoesSomething()
{
    Desktop desktop;
    MprisPlayer &player = *desktop.player;
    auto offers = [&] {
        return QList<bool>{player.canPlay(), player.canSeek(), player.canGoNext()};
    };
    QCOMPARE(offers(), (QList<bool>{false, false, false}));
    player.Next();
    player.Play();
    QVERIFY(!desktop.form.hasEngine());

    chooseFile(desktop.form, Fixtures::tone({Fixtures::Format::Wav, 2.0}));
    QCOMPARE(offers(), (QList<bool>{true, false, false}));
    desktop.form.List1->setCurrentRow(0);
    QCOMPARE(offers(), (QList<bool>{true, false, true}));
    player.Next();
    QVERIFY(awaitVerdict(desktop.form));
    QCOMPARE(offers(), (QList<bool>{true, true, true}));
}

// After Next to a longer file, SetPosition and Seek reach all of it; beyond its end,
// SetPosition does nothing and Seek goes to the next entry. Rate 0 pauses.
void TestMpris::seeksGoByTheFileThatPlays()
{
    const QString shorter = Fixtures::tone({Fixtures::Format::Wav, 4.0, 440.0, 0.25, 1});
    const QString longer = Fixtures::tone({Fixtures::Format::Flac, 20.0, 440.0, 0.25, 1});
    Desktop desktop;
    Form1 &form = desktop.form;
    MprisPlayer &player = *desktop.player;
    chooseFile(form, shorter);
    playAndAnswer(form, 0);
    chooseFile(form, longer);
    form.List1->setCurrentRow(1);
    player.Next();
    QVERIFY(awaitVerdict(form));
    player.setRate(0);
    QCOMPARE(form.playback(), Form1::Playback::Paused);

    auto at = [&](double from, double to) {
        return QTest::qWaitFor([&] {
            const double now = form.position().value_or(-1);
            return now >= from && now < to;
        });
    };
    player.SetPosition(player.trackId(), 15'000'000);
    QVERIFY(at(15, 15.5));
    player.SetPosition(player.trackId(), 25'000'000);
    player.Seek(-10'000'000);
    QVERIFY(at(5, 5.5));

    form.List1->setCurrentRow(0);
    const QDBusObjectPath longerTrack = player.trackId();
    player.Seek(30'000'000);
    QVERIFY(awaitVerdict(form));
    QVERIFY(player.trackId() != longerTrack);
    QCOMPARE(QFileInfo(QFile::decodeName(form.playingFile())).fileName(), QFileInfo(shorter).fileName());
}

// OpenUri takes the escapes of a file: URI as the bytes of the name: a name that is not UTF-8
// plays like any other, and so do names a shell or a URI parser would read something into.
void TestMpris::openUriPlaysAnyName()
{
    const QList<QByteArray> names{
        "z_bad\xff\xfeutf8.flac", "new\nline.flac", "quotes ' \".flac", "back`tick`.flac",
        "$(x).flac", "%41 #?.flac", "-leading dash.flac",
    };
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // The folder's removal goes by names as text, which misses those that are not UTF-8.
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray &name : names)
            std::remove(folder + name);
    });
    const QString tone = Fixtures::tone({Fixtures::Format::Flac, 20.0});
    Desktop desktop;
    Form1 &form = desktop.form;
    for (const QByteArray &name : names) {
        QVERIFY(QFile::copy(tone, dir.filePath(QStringLiteral("copy"))));
        QVERIFY(std::rename(QFile::encodeName(dir.filePath(QStringLiteral("copy"))), folder + name) == 0);
        ModalCloser closer;
        const QString uri = QStringLiteral("file://") + QString::fromLatin1((folder + name).toPercentEncoding("/"));
        desktop.player->OpenUri(uri, QDBusMessage());
        QTRY_VERIFY_WITH_TIMEOUT(!closer.boxes.isEmpty(), 15000);
        QCOMPARE(closer.boxes.constFirst().text, QStringLiteral("NOW PLAYING "));
        QCOMPARE(form.playingFile(), folder + name);
        // The track's URL names the same bytes, so that it opens the same file.
        const QUrl url(desktop.player->metadata().value(QStringLiteral("xesam:url")).toString());
        QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()), folder + name);
        QCOMPARE(form.List1->item(form.List1->count() - 1)->data(Qt::UserRole).toByteArray(), folder + name);
    }
}

// The desktop's controls name a song by its own tags, under MPRIS's own names; the
// window goes on naming it by its file. A file without tags keeps its name as the title.
void TestMpris::metadataNamesWhatPlays()
{
    const QString tagged = Fixtures::tagged(
        Fixtures::Format::Flac,
        {{"title", "Tagged Title"}, {"artist", "Some Artist"}, {"artist", "Another"},
         {"album", "An Album"}, {"album-artist", "Album Artist"}, {"track-number", "3"},
         {"album-disc-number", "2"}, {"genre", "Test Genre"}, {"datetime", "2019-05-04"}});
    const QString plain = Fixtures::tone({Fixtures::Format::Wav, 20.0});
    Desktop desktop;
    Form1 &form = desktop.form;
    const auto open = [&](const QString &file) {
        ModalCloser closer;
        desktop.player->OpenUri(QUrl::fromLocalFile(file).toString(), QDBusMessage());
        return QTest::qWaitFor([&] { return !closer.boxes.isEmpty(); }, 15000);
    };
    QVERIFY(open(tagged));
    QVariantMap data = desktop.player->metadata();
    QCOMPARE(data.value("xesam:title").toString(), QStringLiteral("Tagged Title"));
    QCOMPARE(data.value("xesam:artist").toStringList(), (QStringList{"Some Artist", "Another"}));
    QCOMPARE(data.value("xesam:album").toString(), QStringLiteral("An Album"));
    QCOMPARE(data.value("xesam:albumArtist").toStringList(), QStringList{"Album Artist"});
    QCOMPARE(data.value("xesam:trackNumber").toInt(), 3);
    QCOMPARE(data.value("xesam:discNumber").toInt(), 2);
    QCOMPARE(data.value("xesam:genre").toStringList(), QStringList{"Test Genre"});
    QCOMPARE(data.value("xesam:contentCreated").toString(), QStringLiteral("2019-05-04"));
    QVERIFY(data.value("mpris:length").toLongLong() > 0);
    QCOMPARE(form.windowTitle(), QStringLiteral("ZEVPLAYER   :") + QFileInfo(tagged).fileName());
    QCOMPARE(form.List1->item(form.List1->count() - 1)->text(), QFileInfo(tagged).fileName());

    QVERIFY(open(plain));
    data = desktop.player->metadata();
    QCOMPARE(data.value("xesam:title").toString(), QFileInfo(plain).fileName());
    QVERIFY(!data.contains("xesam:artist") && !data.contains("xesam:album"));
}

QTEST_MAIN(TestMpris)
#include "test_mpris.moc"
