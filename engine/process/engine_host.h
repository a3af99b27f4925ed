#pragma once

#include "engine/gst/gst_engine.h"
#include "engine/wire/messages.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One engine process's work: the one file it plays, on a GstEngine, steered by the commands
// that come over its socket and told back as reports. Everything but the engine's own threads
// runs on the process's main thread, in run().
class EngineHost
{
public:
    // `socket` is the process's end of the pair; GStreamer has started already.
    explicit EngineHost(int socket);
    EngineHost(const EngineHost &) = delete;
    EngineHost &operator=(const EngineHost &) = delete;

    // Serves until told to end or the window's side is gone; gives the exit status.
    int run();

private:
    // What happens next, by the main thread's loop.
    enum class Step { Wait, End };

    Step handle(const wire::Command &command);
    Step open(const wire::Command &command);
    void runPosted();
    void report(wire::Report::Kind kind, std::string text = {});
    int pollTimeout() const;
    void lookAtPace(std::int64_t position, std::int64_t stamp);

    const int m_socket;
    int m_wake = -1;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;

    std::unique_ptr<GstEngine> m_engine;
    std::vector<wire::Command> m_early;
    std::uint64_t m_sequence = 0;
    bool m_decided = false;
    bool m_refused = false;
    wire::Identity m_identity;
    // Where the position stood at a mark, to tell whether it moves with the clock.
    std::int64_t m_markPosition = -1;
    std::int64_t m_markStamp = 0;
    bool m_moving = false;
};
