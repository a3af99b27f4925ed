#include "engine/process/warm_up.h"

#include "engine/gst/frame_sender.h"
#include "engine/gst/pipeline.h"
#include "engine/process/session.h"

#include <gst/gst.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// MPEG-1 layer III at 128 kbit/s, 44.1 kHz, stereo: a frame header with nothing after it
// decodes as silence. Twenty frames, half a second, leave the type finder sure of MP3, the
// player's chief format.
std::string silentMp3()
{
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    std::string frames;
    for (int i = 0; i < 20; ++i)
        frames += frame;
    return frames;
}

constexpr std::int64_t PrerollWithin = 2000000000;
constexpr auto ThreadsEndWithin = std::chrono::seconds(2);

} // namespace

bool warmUp()
{
    const int memory = memfd_create("warm-up", MFD_CLOEXEC);
    if (memory >= 0) {
        const std::string frames = silentMp3();
        if (write(memory, frames.data(), frames.size()) == ssize_t(frames.size())) {
            // Its sink sends nothing: a pipeline only prerolled hands on no frames.
            FrameSender unused(-1);
            Pipeline pipeline("file:///proc/self/fd/" + std::to_string(memory), unused.makeSink());
            if (!pipeline.failed())
                pipeline.prerollWithin(PrerollWithin);
        }
        close(memory);
    }
    // The pipeline's threads went back to GLib's pools, where they would wait 15 s for work.
    gst_task_cleanup_all();
    g_thread_pool_set_max_unused_threads(0);
    g_thread_pool_stop_unused_threads();
    const auto end = std::chrono::steady_clock::now() + ThreadsEndWithin;
    while (!Session::singleThreaded().empty()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What the pipeline freed goes back to the system rather than stay with the spare.
    malloc_trim(0);
    return true;
}
