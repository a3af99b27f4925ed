/*
 * Turns the engine's asynchronous verdicts into blocking calls by spinning the Qt event loop, and
 * makes the fakesink factories that engines under test play into.
 */
#include "support/engine_helpers.h"

#include "main_window/form1.h"

#include <QTest>

#include <gst/gst.h>

bool awaitVerdict(MediaEngine &engine, std::uint64_t ticket, std::string *reason, int timeoutMs)
{
    // Ticket 0 is taken as a load refused at once: no event is awaited, and the reason comes from
    // LastError().
    if (ticket == 0) {
        if (reason)
            *reason = engine.LastError();
        return false;
    }
    bool answered = false;
    bool loaded = false;
    const int id = engine.Observe([&](const EngineEvent &event) {
        if (event.ticket != ticket || (event.kind != EngineEvent::Kind::Loaded
                                       && event.kind != EngineEvent::Kind::LoadFailed))
            return;
        answered = true;
        loaded = event.kind == EngineEvent::Kind::Loaded;
        if (reason)
            *reason = event.reason;
    });
    // No verdict in time reads as a failed load: the caller's check reports it.
    (void)QTest::qWaitFor([&] { return answered; }, timeoutMs);
    // The observer captures this call's locals by reference, so it must be gone before returning;
    // after a timeout, a late verdict would otherwise write to dead variables.
    engine.Unobserve(id);
    return loaded;
}

bool openAndWait(MediaEngine &engine, const std::string &fileName, std::string *reason)
{
    return awaitVerdict(engine, engine.Open(fileName), reason);
}

std::function<GstElement *()> fakeSinks(bool sync)
{
    return [sync] {
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", gboolean(sync), nullptr);
        return sink;
    };
}

bool awaitVerdict(Form1 &form, int timeoutMs)
{
    return QTest::qWaitFor([&] { return !form.awaitsEngine(); }, timeoutMs);
}
