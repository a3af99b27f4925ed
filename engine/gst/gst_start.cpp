#include "engine/gst/gst_start.h"

#include <gst/gst.h>

#include <cstdlib>
#include <mutex>

namespace {

// mpg123 decodes MP3 with far less memory than libav's decoder, which would win the tie
// between the two equal ranks by its name.
void preferMpg123()
{
    GstPluginFeature *feature = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec");
    if (!feature)
        return;
    gst_plugin_feature_set_rank(feature, GST_RANK_SECONDARY);
    gst_object_unref(feature);
}

} // namespace

// GStreamer reads its plugin registry, and rebuilds it after an upgrade, here: in the engine,
// never on the window's thread. The sound server sees the program under its name.
std::string startGstreamer()
{
    static std::string error;
    static std::once_flag once;
    std::call_once(once, [] {
        GError *e = nullptr;
        if (!gst_init_check(nullptr, nullptr, &e)) {
            error = std::string("GStreamer cannot start: ") + (e ? e->message : "unknown error");
            g_clear_error(&e);
            return;
        }
        g_set_application_name("ZEV PLAYER");
        preferMpg123();
        // What the first file needs, while the user still chooses one: the plugins that find
        // a file's type and read MP3, the player's chief format, and those of every pipeline
        // (playbin, the output chain, the desktop's sound server). Loading them at the play
        // command would hold up the first sound by about 8 ms.
        for (const char *name : {"typefindfunctions", "id3demux", "audioparsers", "mpg123",
                                 "playback", "coreelements", "audioconvert", "volume", "audiofx",
                                 "audioresample", "autodetect", "pulseaudio"}) {
            if (GstPlugin *plugin = gst_plugin_load_by_name(name))
                gst_object_unref(plugin);
        }
    });
    return error;
}

void keepCodeUnwritable()
{
    setenv("ORC_CODE", "backup", 1);
}
