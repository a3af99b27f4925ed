// Engines and companion windows made and discarded over and over leave nothing behind.
// GStreamer's leaks tracer counts the GStreamer objects each engine leaves alive; under
// scripts/test --sanitize, LeakSanitizer checks every allocation when the program ends.

#include "companions/form3.h"
#include "companions/form4.h"
#include "main_window/form1.h"
#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"
#include "support/fake_engine.h"
#include "support/fixtures.h"
#include "support/resident_memory.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QTest>

#include <gst/gst.h>


using Fixtures::Format;

namespace {

constexpr int Rounds = 200;

// GStreamer's leaks tracer, active when GST_TRACERS named it before GStreamer started.
GstTracer *leaksTracer()
{
    GstTracer *found = nullptr;
    GList *tracers = gst_tracing_get_active_tracers();
    for (GList *l = tracers; l; l = l->next) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(l->data), "GstLeaksTracer") == 0)
            found = GST_TRACER(gst_object_ref(l->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// Adds each entry of one of a checkpoint's lists ("address type") to counts, with sign.
void tally(const GstStructure *checkpoint, const char *list, int sign, QHash<QString, int> &counts)
{
    const GValue *entries = gst_structure_get_value(checkpoint, list);
    for (guint i = 0; i < gst_value_list_get_size(entries); ++i) {
        const GstStructure *entry = gst_value_get_structure(gst_value_list_get_value(entries, i));
        counts[QString::fromUtf8(gst_structure_get_string(entry, "address")) + QLatin1Char(' ')
               + QString::fromUtf8(gst_structure_get_string(entry, "type-name"))] += sign;
    }
}

// The GStreamer objects made while `work` ran that are still alive, as "address type"; an
// empty answer from a tracer that saw nothing made would prove nothing, so that fails too.
QStringList madeAndKept(GstTracer *tracer, const std::function<void()> &work)
{
    g_signal_emit_by_name(tracer, "activity-start-tracking");
    work();
    // A streaming thread lets go of its task a moment after the pipeline has stopped.
    QTest::qWait(500);
    GstStructure *checkpoint = nullptr;
    g_signal_emit_by_name(tracer, "activity-get-checkpoint", &checkpoint);
    g_signal_emit_by_name(tracer, "activity-stop-tracking");
    QHash<QString, int> counts;
    tally(checkpoint, "objects-created-list", 1, counts);
    tally(checkpoint, "objects-removed-list", -1, counts);
    gst_structure_free(checkpoint);
    if (counts.isEmpty())
        return {QStringLiteral("the tracer saw no object at all")};
    QStringList kept;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > 0)
            kept << it.key();
    }
    return kept;
}

} // namespace

class TestLeaks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void engines();
    void enginesDestroyedMidLoad();
    void companionWindows();

private:
    QStringList m_files;
};

void TestLeaks::initTestCase()
{
    // Before anything starts GStreamer.
    qputenv("GST_TRACERS", "leaks");
    for (Format format : {Format::Mp3, Format::Wav, Format::Flac, Format::Ogg, Format::Mp4Aac})
        m_files << Fixtures::tone({format, 1.0});
    QVERIFY(!m_files.contains(QString()));
    m_files << Fixtures::folder() + QStringLiteral("/missing.mp3");
}

// Each engine opens a file (one in six is missing), plays, is set and read, and sometimes
// stops or steps back, as the player's commands would drive it. It lets its file load before
// it goes, as the player's one engine does: GStreamer 1.22 itself now and then loses a pad,
// its caps and tags when a pipeline is stopped in the middle of loading.
void TestLeaks::engines()
{
    int unloaded = 0;
    const auto round = [&](int i) {
        GstEngine engine(postToMainThread(), {fakeSinks(true)});
        const qsizetype file = i % m_files.size();
        if (!openAndWait(engine, QFile::encodeName(m_files[file]).toStdString())
            && file != m_files.size() - 1)
            ++unloaded;
        engine.Play();
        engine.Volume(-1000);
        engine.Balance(i % 2 ? 2500 : -2500);
        engine.Mute(i % 3 == 0);
        QCoreApplication::processEvents();
        engine.CurrentPosition();
        engine.Duration();
        if (i % 4 == 0)
            engine.Stop();
        if (i % 5 == 0)
            awaitVerdict(engine, engine.Previous());
    };
    for (int i = 0; i < m_files.size(); ++i)
        round(i);
    GstTracer *tracer = leaksTracer();
    QVERIFY2(tracer, "GStreamer's leaks tracer is not active");

    const double before = residentMb();
    const QStringList kept = madeAndKept(tracer, [&] {
        for (int i = 0; i < Rounds; ++i)
            round(i);
    });
    gst_object_unref(tracer);
    qInfo("%d engines: resident memory %.1f MB before, %.1f MB after", Rounds, before, residentMb());
    QVERIFY2(kept.isEmpty(), qPrintable(kept.mid(0, 20).join(QLatin1Char('\n'))));
    QCOMPARE(unloaded, 0);
}

// Engines that go while a file is still loading, at different moments of the load, some with
// a file already playing: the abandoned load leaves nothing alive either.
void TestLeaks::enginesDestroyedMidLoad()
{
    const auto round = [&](int i) {
        GstEngine engine(postToMainThread(), {fakeSinks(true)});
        if (i % 3 == 0 && openAndWait(engine, QFile::encodeName(m_files[0]).toStdString()))
            engine.Play();
        QVERIFY(engine.Open(QFile::encodeName(m_files[i % (m_files.size() - 1)]).toStdString()));
        QTest::qWait(i % 7 * 5);
    };
    // GStreamer loads its plugins' parts once, on first need, and keeps them.
    for (int i = 0; i < m_files.size() - 1; ++i) {
        GstEngine engine(postToMainThread(), {fakeSinks(true)});
        QVERIFY(openAndWait(engine, QFile::encodeName(m_files[i]).toStdString()));
    }
    GstTracer *tracer = leaksTracer();
    QVERIFY2(tracer, "GStreamer's leaks tracer is not active");
    const QStringList kept = madeAndKept(tracer, [&] {
        for (int i = 0; i < Rounds / 2; ++i)
            round(i);
    });
    gst_object_unref(tracer);
    QVERIFY2(kept.isEmpty(), qPrintable(kept.mid(0, 20).join(QLatin1Char('\n'))));
}

// Visualizers and sound panels opened from the main window's commands, shown a moment and
// closed with their close box; every closed window is gone.
void TestLeaks::companionWindows()
{
    Form1 form(&FakeEngine::make);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
    const double before = residentMb();

    for (int i = 0; i < Rounds; ++i) {
        form.Command8_Click();
        if (i % 2)
            form.Command9_Click();
        else
            form.j_Click();
        QTest::qWait(i % 20 ? 0 : 120);
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != &form && window->isVisible())
                QVERIFY(window->close());
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    qInfo("%d visualizers and %d sound panels: resident memory %.1f MB before, %.1f MB after",
          Rounds, Rounds, before, residentMb());
    QVERIFY(Form3::openWindows().isEmpty());
    QVERIFY(!Form4::hasDefaultInstance());
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore);
}

QTEST_MAIN(TestLeaks)
#include "test_leaks.moc"
