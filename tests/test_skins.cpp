// The skin pictures and the six skin commands: the files as built, which windows get which
// picture, and the pixels the windows then show.
#include "companions/form3.h"
#include "companions/form4.h"
#include "controls/shape.h"
#include "controls/surface.h"
#include "main_window/form1.h"
#include "skins/image_list.h"
#include "support/fake_engine.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>

namespace {

struct PictureFile
{
    const char *name;
    QByteArray format;
    QSize size;
    int frames;
};

// What each picture of ImageList1 must be, by number.
const PictureFile g_pictures[] = {
    {"picture1.jpg", "jpeg", {1280, 1024}, 1}, {"picture2.gif", "gif", {192, 80}, 2},
    {"picture3.gif", "gif", {160, 136}, 4},    {"picture4.jpg", "jpeg", {160, 89}, 1},
    {"picture5.jpg", "jpeg", {160, 130}, 1},   {"picture6.gif", "gif", {205, 200}, 3},
};

QString sourceFile(const QString &name)
{
    return qEnvironmentVariable("ZEV_SOURCE_DIR") + QStringLiteral("/resources/") + name;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every frame of picture n, decoded from the committed file rather than through ImageList.
QList<QImage> framesOf(int n)
{
    QImageReader reader(sourceFile(QString::fromLatin1(g_pictures[n - 1].name)));
    QList<QImage> frames;
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        frames.append(frame.convertToFormat(QImage::Format_RGB32));
    return frames;
}

QImage firstFrame(int n)
{
    return framesOf(n).value(0);
}

QImage pictureOf(QWidget *window)
{
    return window->findChild<Surface *>()->picture();
}

bool samePicture(const QImage &shown, const QImage &expected)
{
    return shown.convertToFormat(QImage::Format_RGB32) == expected;
}

QList<Form4 *> panels()
{
    QList<Form4 *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<Form4 *>(w))
            found.append(panel);
    return found;
}

// The sound panel's own background colour.
QColor buttonFace(const QWidget *panel)
{
    return panel->palette().color(QPalette::Active, QPalette::Button);
}

void showAndWait(QWidget *window)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

// Pixels of the surface that a control paints over: whole controls, but only the outline of a
// shape without fill.
QSet<QPoint> coveredPixels(const Surface *surface)
{
    QSet<QPoint> covered;
    for (QWidget *child : surface->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        const QRect box = child->geometry();
        auto *shape = qobject_cast<Shape *>(child);
        const bool outlineOnly = shape && !shape->fillColor().isValid();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (!outlineOnly || x <= box.left() || x >= box.right() || y <= box.top()
                    || y >= box.bottom())
                    covered.insert(QPoint(x, y));
    }
    return covered;
}

// The surface as the screen shows it: the picture at the top-left one pixel to one pixel,
// the background colour elsewhere, wherever no control stands in front.
void verifyRendered(Surface *surface, const QImage &picture, const QColor &background)
{
    const QImage shown = surface->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), surface->size());
    const QSet<QPoint> covered = coveredPixels(surface);
    int pictureSeen = 0, backgroundSeen = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (covered.contains(QPoint(x, y)))
                continue;
            const bool onPicture = picture.rect().contains(x, y);
            const QRgb expected = onPicture ? picture.pixel(x, y) : background.rgb();
            if (shown.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4 of the %5")
                                     .arg(x).arg(y)
                                     .arg(QColor(shown.pixel(x, y)).name(), QColor(expected).name(),
                                          onPicture ? "picture" : "background")));
            ++(onPicture ? pictureSeen : backgroundSeen);
        }
    }
    QVERIFY(pictureSeen > 0 || picture.isNull());
    qInfo("%d picture pixels and %d background pixels checked", pictureSeen, backgroundSeen);
}

} // namespace

class SkinsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void pictureFiles_data();
    void pictureFiles();
    void icon();
    void pictureList();
    void commands_data();
    void commands();
    void newWindowsGetNoSkin();
    void closedPanelLosesItsPicture();
    void rendered_data();
    void rendered();

private:
    std::unique_ptr<Form1> newMainWindow();
};

std::unique_ptr<Form1> SkinsTest::newMainWindow()
{
    return std::make_unique<Form1>([] { return std::make_unique<FakeEngine>(); });
}

void SkinsTest::cleanup()
{
    for (Form4 *panel : panels())
        delete panel;
    qDeleteAll(Form3::openWindows());
    QVERIFY(!Form4::hasDefaultInstance());
}

void SkinsTest::pictureFiles_data()
{
    QTest::addColumn<int>("n");
    for (int n = 1; n <= 6; ++n)
        QTest::newRow(g_pictures[n - 1].name) << n;
}

// The committed files are what the program carries, in the formats, sizes and frame counts of
// the list; the animated ones loop, and their later frames differ from the first.
void SkinsTest::pictureFiles()
{
    QFETCH(int, n);
    const PictureFile &expected = g_pictures[n - 1];
    const QString name = QString::fromLatin1(expected.name);
    const QByteArray bytes = bytesOf(sourceFile(name));
    QVERIFY2(!bytes.isEmpty(), qPrintable(sourceFile(name)));
    QCOMPARE(bytesOf(QStringLiteral(":/resources/") + name), bytes);
    QVERIFY2(bytes.size() > 1000 && bytes.size() < 64 * 1024,
             qPrintable(QString::number(bytes.size())));

    QImageReader reader(sourceFile(name));
    QCOMPARE(reader.format(), expected.format);
    QCOMPARE(reader.size(), expected.size);
    if (expected.format == "gif") {
        QVERIFY(bytes.startsWith("GIF89a"));
        QCOMPARE(reader.imageCount(), expected.frames);
        QCOMPARE(reader.loopCount(), -1); // forever
    } else {
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
    }

    const QList<QImage> frames = framesOf(n);
    QCOMPARE(frames.size(), expected.frames);
    for (const QImage &frame : frames) {
        QCOMPARE(frame.size(), expected.size);
        QVERIFY(!frame.hasAlphaChannel() || frame.convertToFormat(QImage::Format_ARGB32) == frame);
    }
    for (int i = 1; i < frames.size(); ++i)
        QVERIFY2(frames[i] != frames[0], qPrintable(QStringLiteral("frame %1").arg(i + 1)));

    // A picture, not a flat fill: the first frame holds many colours.
    QSet<QRgb> colours;
    for (int y = 0; y < frames[0].height(); y += 2)
        for (int x = 0; x < frames[0].width(); x += 2)
            colours.insert(frames[0].pixel(x, y));
    QVERIFY2(colours.size() >= 16, qPrintable(QString::number(colours.size())));
}

void SkinsTest::icon()
{
    const QByteArray bytes = bytesOf(sourceFile(QStringLiteral("icon.png")));
    QCOMPARE(bytesOf(QStringLiteral(":/resources/icon.png")), bytes);
    const QImage icon = QImage::fromData(bytes);
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(icon.format(), QImage::Format_Indexed8);
    QVERIFY2(icon.colorCount() > 2 && icon.colorCount() <= 16,
             qPrintable(QString::number(icon.colorCount())));

    const auto form = newMainWindow();
    QVERIFY(form->windowIcon().availableSizes().contains(QSize(32, 32)));
}

void SkinsTest::pictureList()
{
    const ImageList list;
    for (int n = 1; n <= 6; ++n) {
        const QImage picture = list.Picture(n);
        QVERIFY2(samePicture(picture, firstFrame(n)), qPrintable(QString::number(n)));
        QCOMPARE(picture.devicePixelRatio(), 1.0);
    }
    QVERIFY(list.Picture(0).isNull());
    QVERIFY(list.Picture(7).isNull());
}

void SkinsTest::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("n");
    QTest::newRow("DEFAULT") << QStringLiteral("DEFAULT") << 1;
    QTest::newRow("SKIN1") << QStringLiteral("SKIN1") << 2;
    QTest::newRow("SKIN2") << QStringLiteral("SKIN2") << 3;
    QTest::newRow("SKIN3") << QStringLiteral("SKIN3") << 4;
    QTest::newRow("SKIN4") << QStringLiteral("SKIN4") << 5;
    QTest::newRow("SKIN5") << QStringLiteral("SKIN5") << 6;
}

// A skin command dresses the main window and the sound panel's default instance, which it
// loads hidden; Command9 then shows that same panel, picture and all.
void SkinsTest::commands()
{
    QFETCH(QString, command);
    QFETCH(int, n);
    const auto form = newMainWindow();
    showAndWait(form.get());
    QVERIFY(form->surface()->picture().isNull());
    QVERIFY(!Form4::hasDefaultInstance());

    QAction *item = nullptr;
    for (QAction *action : form->SKIN->actions())
        if (action->text() == command)
            item = action;
    QVERIFY(item);
    item->trigger();

    const QImage expected = firstFrame(n);
    QVERIFY(samePicture(form->surface()->picture(), expected));
    QVERIFY(Form4::hasDefaultInstance());
    Form4 *panel = Form4::defaultInstance();
    QVERIFY(!panel->isVisible());
    QVERIFY(panel->Option2->isChecked() && !panel->Option1->isChecked());
    QVERIFY(!panel->VScroll1->isEnabled() && !panel->VScroll6->isEnabled());
    QVERIFY(samePicture(panel->surface()->picture(), expected));
    QCOMPARE(panels().size(), 1);

    // The same skin again sets the same picture again.
    item->trigger();
    QVERIFY(samePicture(form->surface()->picture(), expected));
    QCOMPARE(Form4::defaultInstance(), panel);

    form->Command9->click();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QCOMPARE(Form4::defaultInstance(), panel);
    QVERIFY(samePicture(panel->surface()->picture(), expected));
    QCOMPARE(panels().size(), 1);
}

// Windows made anew by Command8, "EQULIZER" and "JUMP" never get a skin, before or after one
// is chosen, while the default panel keeps its own.
void SkinsTest::newWindowsGetNoSkin()
{
    const auto form = newMainWindow();
    showAndWait(form.get());
    form->j->trigger();
    form->sk1->trigger();
    form->Command8->click();
    form->mnueq->trigger();
    form->j->trigger();

    QCOMPARE(Form3::openWindows().size(), 2);
    for (Form3 *visualizer : Form3::openWindows())
        QVERIFY(pictureOf(visualizer).isNull());
    const QList<Form4 *> all = panels();
    QCOMPARE(all.size(), 3);
    for (Form4 *panel : all) {
        if (panel == Form4::defaultInstance())
            QVERIFY(samePicture(pictureOf(panel), firstFrame(2)));
        else
            QVERIFY(pictureOf(panel).isNull());
    }
}

// A closed default panel takes its picture with it; the main window keeps its own. A skin
// chosen while the panel is on screen reaches it at once.
void SkinsTest::closedPanelLosesItsPicture()
{
    const auto form = newMainWindow();
    showAndWait(form.get());
    form->sk1->trigger();
    form->Command9->click();
    Form4 *first = Form4::defaultInstance();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QVERIFY(samePicture(first->surface()->picture(), firstFrame(2)));

    first->close();
    QTRY_VERIFY(panels().isEmpty());
    form->Command9->click();
    Form4 *second = Form4::defaultInstance();
    QVERIFY(QTest::qWaitForWindowExposed(second));
    QVERIFY(second->surface()->picture().isNull());
    QVERIFY(samePicture(form->surface()->picture(), firstFrame(2)));
    verifyRendered(second->surface(), QImage(), buttonFace(second));
    if (QTest::currentTestFailed())
        return;

    form->sk5->trigger();
    QCOMPARE(Form4::defaultInstance(), second);
    QVERIFY(samePicture(second->surface()->picture(), firstFrame(6)));
    verifyRendered(second->surface(), firstFrame(6), buttonFace(second));
}

void SkinsTest::rendered_data()
{
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("n");
    QTest::addColumn<QSize>("size");
    QTest::newRow("SKIN1") << QStringList{"SKIN1"} << 2 << QSize();
    QTest::newRow("SKIN2, still first frame") << QStringList{"SKIN2"} << 3 << QSize();
    QTest::newRow("SKIN3 after DEFAULT") << QStringList{"DEFAULT", "SKIN3"} << 4 << QSize();
    QTest::newRow("DEFAULT, window enlarged") << QStringList{"DEFAULT"} << 1 << QSize(1000, 760);
}

// What the main window and the panel really show: the first frame at the top-left, one
// picture pixel to one pixel, white (button face on the panel) beyond it, controls in front.
void SkinsTest::rendered()
{
    QFETCH(QStringList, commands);
    QFETCH(int, n);
    QFETCH(QSize, size);
    const auto form = newMainWindow();
    showAndWait(form.get());
    if (size.isValid())
        form->resize(size);
    for (const QString &command : commands)
        for (QAction *action : form->SKIN->actions())
            if (action->text() == command)
                action->trigger();
    form->Command9->click();
    Form4 *panel = Form4::defaultInstance();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // Long enough for an animation, had there been one, to move on.
    QTest::qWait(250);

    const QImage picture = firstFrame(n);
    verifyRendered(form->surface(), picture, Qt::white);
    if (QTest::currentTestFailed())
        return;
    verifyRendered(panel->surface(), picture, buttonFace(panel));

    // The list stands in front of the picture wherever the two meet.
    const QRect list = form->List1->geometry();
    if (picture.rect().intersects(list)) {
        const QImage shown = form->surface()->grab().toImage();
        const QPoint inside = list.center();
        QCOMPARE(shown.pixelColor(inside), form->List1->palette().color(QPalette::Base));
        QVERIFY(shown.pixel(inside) != picture.pixel(inside));
    }
}

QTEST_MAIN(SkinsTest)
#include "test_skins.moc"
