#include "support/engines.h"

#include "playback/gst_engine.h"

#include <gst/gst.h>

namespace {

std::unique_ptr<MediaEngine> onFakeSink(bool sync)
{
    gst_init(nullptr, nullptr);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", sync ? TRUE : FALSE, nullptr);
    return std::make_unique<GstEngine>(sink);
}

} // namespace

std::unique_ptr<MediaEngine> silentEngine()
{
    return onFakeSink(false);
}

std::unique_ptr<MediaEngine> realTimeSilentEngine()
{
    return onFakeSink(true);
}
