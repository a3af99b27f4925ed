#include "engine/gst/output.h"

#include <gst/gst.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace {

GstElement *make(const char *factory)
{
    return gst_element_factory_make(factory, nullptr);
}

double factorOf(int hundredthsOfDb)
{
    return std::pow(10.0, hundredthsOfDb / 2000.0);
}

// The sound server's volume mixer shows the stream as the player's, with its icon.
void nameStream(GstBin *, GstBin *, GstElement *element, gpointer)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stream-properties"))
        return;
    GstStructure *props = gst_structure_new("props", "application.name", G_TYPE_STRING, "ZEV PLAYER",
                                            "application.icon_name", G_TYPE_STRING,
                                            "io.github.zevplayer.ZevPlayer", "media.role",
                                            G_TYPE_STRING, "music", nullptr);
    g_object_set(element, "stream-properties", props, nullptr);
    gst_structure_free(props);
}

} // namespace

// Volume, mute and balance in 32-bit float, so the figures are exact, right before the sink, so
// a change is heard at once rather than after playbin's queue. audiopanorama's simple method
// lowers one side only and turns a mono file into two channels. The last converter adapts to
// the sink without dither, so muted sound stays digital silence.
Output makeOutput(GstElement *sink)
{
    Output output;
    GstElement *desktop = sink ? nullptr : make("autoaudiosink");
    if (desktop) {
        sink = desktop;
        g_signal_connect(desktop, "deep-element-added", G_CALLBACK(nameStream), nullptr);
    }
    GstElement *convertIn = make("audioconvert");
    GstElement *format = make("capsfilter");
    GstElement *volume = make("volume");
    GstElement *panorama = make("audiopanorama");
    GstElement *convertOut = make("audioconvert");
    GstElement *resample = make("audioresample");
    GstElement *bin = gst_bin_new("output");
    for (GstElement *e : {convertIn, format, volume, panorama, convertOut, resample, sink}) {
        if (e)
            gst_bin_add(GST_BIN(bin), e);
    }
    if (!sink || !convertIn || !format || !volume || !panorama || !convertOut || !resample
        || !gst_element_link_many(convertIn, format, volume, panorama, convertOut, resample, sink,
                                  nullptr)) {
        gst_object_unref(gst_object_ref_sink(bin));
        return output;
    }
    GstCaps *caps = gst_caps_from_string(
        "audio/x-raw,format=F32LE,layout=interleaved,channels=[1,2]");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_util_set_object_arg(G_OBJECT(panorama), "method", "simple");
    g_object_set(convertOut, "dithering", 0, "noise-shaping", 0, nullptr);
    GstPad *pad = gst_element_get_static_pad(convertIn, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return {bin, volume, panorama, sink, desktop};
}

bool playsIntoNothing(GstElement *desktop)
{
    bool fake = false;
    GstIterator *it = gst_bin_iterate_elements(GST_BIN(desktop));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0)
            fake = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return fake;
}

void setVolume(const Output &output, int hundredthsOfDb)
{
    g_object_set(output.volume, "volume", factorOf(hundredthsOfDb), nullptr);
}

// audiopanorama's simple method keeps one side and scales the other by 1 - |panorama|.
void setBalance(const Output &output, int hundredthsOfDb)
{
    const double lowered = 1.0 - factorOf(-std::abs(hundredthsOfDb));
    g_object_set(output.panorama, "panorama", float(hundredthsOfDb < 0 ? -lowered : lowered),
                 nullptr);
}

void setMute(const Output &output, bool muted)
{
    g_object_set(output.volume, "mute", gboolean(muted), nullptr);
}
