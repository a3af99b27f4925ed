/*
 * Builds GstEngine instances that report through the main thread and play into fakesinks,
 * differing only in whether those sinks follow the clock.
 */
#include "support/engines.h"

#include "engine/client/engine_loader.h"
#include "engine/gst/gst_engine.h"
#include "support/engine_helpers.h"

std::unique_ptr<MediaEngine> silentEngine()
{
    return std::make_unique<GstEngine>(postToMainThread(), GstEngine::Setup{fakeSinks(false)});
}

std::unique_ptr<MediaEngine> realTimeSilentEngine()
{
    return std::make_unique<GstEngine>(postToMainThread(), GstEngine::Setup{fakeSinks(true)});
}
