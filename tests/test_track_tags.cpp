// A file's tags reach the window's side as a decoder wrote them: hostile text. What comes out
// is valid UTF-8 with no control characters, every text and list bounded, numbers only where
// they are numbers, unknown names ignored.

#include "engine/track_tags.h"

#include <QTest>

namespace {

std::string line(const std::string &name, const std::string &value)
{
    return name + '\t' + value + '\n';
}

} // namespace

class TestTrackTags : public QObject
{
    Q_OBJECT

private slots:
    void textIsCleaned_data();
    void textIsCleaned();
    void floodsAreBounded();
    void numbersAreNumbers();
    void tagsGoThereAndBack();
};

void TestTrackTags::textIsCleaned_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("Some Title") << QByteArray("Some Title");
    QTest::newRow("accents kept") << QByteArray("Caf\xc3\xa9 \xe2\x99\xab") << QByteArray("Caf\xc3\xa9 \xe2\x99\xab");
    QTest::newRow("bad bytes replaced") << QByteArray("bad\xff\xfeutf8") << QByteArray("bad\xef\xbf\xbd\xef\xbf\xbdutf8");
    QTest::newRow("cut sequence") << QByteArray("end\xe2\x99") << QByteArray("end\xef\xbf\xbd\xef\xbf\xbd");
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b") << QByteArray("a\xef\xbf\xbd\xef\xbf\xbd" "b");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80x") << QByteArray("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx");
    QTest::newRow("escape sequence") << QByteArray("\x1b[2JTitle") << QByteArray("[2JTitle");
    QTest::newRow("line breaks read as spaces") << QByteArray("one\ntwo\r\tthree") << QByteArray("one two  three");
    QTest::newRow("C1 control") << QByteArray("a\xc2\x85z") << QByteArray("az");
    QTest::newRow("markup is text") << QByteArray("<b>bold</b>") << QByteArray("<b>bold</b>");
    QTest::newRow("blank") << QByteArray(" \t\x01 ") << QByteArray("");
}

void TestTrackTags::textIsCleaned()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(cleanTag(given.toStdString())), shown);
    // What Qt reads of it is what it is: valid UTF-8 throughout.
    QCOMPARE(QString::fromUtf8(shown).toUtf8(), shown);
    // A line break ends the line it travels in; anything else arrives as cleaned.
    if (!given.contains('\n'))
        QCOMPARE(QByteArray::fromStdString(decodeTags(line("title", given.toStdString())).title), shown);
}

void TestTrackTags::floodsAreBounded()
{
    std::string text = line("title", std::string(1 << 20, 'x') + "\xe2\x99\xab");
    for (int i = 0; i < 10000; ++i)
        text += line("artist", "Artist " + std::to_string(i));
    text += line("unknown", "ignored") + "no tab here\n" + line("genre", "Rock");
    const TrackTags tags = decodeTags(text);
    QCOMPARE(tags.title, std::string(TrackTags::LongestTag, 'x'));
    QCOMPARE(tags.artists.size(), TrackTags::MostEntries);
    QCOMPARE(tags.artists.front(), std::string("Artist 0"));
    QCOMPARE(tags.genres, std::vector<std::string>{"Rock"});
    // A character is one however many bytes it takes: the cut never splits one.
    std::string notes;
    for (int i = 0; i < 600; ++i)
        notes += "\xe2\x99\xab";
    QCOMPARE(decodeTags(line("album", notes)).album.size(), TrackTags::LongestTag * 3);
}

void TestTrackTags::numbersAreNumbers()
{
    const TrackTags tags = decodeTags(line("track", "7x") + line("disc", "-1"));
    QCOMPARE(tags.trackNumber, 0);
    QCOMPARE(tags.discNumber, 0);
    QCOMPARE(decodeTags(line("track", "12") + line("disc", "2")).trackNumber, 12);
    QCOMPARE(decodeTags(line("track", "99999999999999999999")).trackNumber, 0);
}

void TestTrackTags::tagsGoThereAndBack()
{
    TrackTags tags;
    tags.title = "Tagged Title";
    tags.artists = {"Some Artist", "Another"};
    tags.album = "An Album";
    tags.albumArtists = {"Album Artist"};
    tags.trackNumber = 3;
    tags.discNumber = 2;
    tags.genres = {"Test Genre"};
    tags.date = "2019-05-04";
    QCOMPARE(decodeTags(encodeTags(tags)), tags);
    // However much a file holds, the encoding fits one message.
    TrackTags huge;
    huge.title = std::string(5000, 't');
    for (int i = 0; i < 8; ++i)
        huge.artists.push_back(std::string(600, char('a' + i)));
    QVERIFY(encodeTags(huge).size() <= TrackTags::LongestEncoding);
    QCOMPARE(decodeTags(encodeTags(huge)).title, std::string(TrackTags::LongestTag, 't'));
}

QTEST_GUILESS_MAIN(TestTrackTags)
#include "test_track_tags.moc"
