#pragma once

#include "engine/gst/frame_sender.h"
#include "engine/gst/gst_engine.h"
#include "engine/process/mailbox.h"
#include "engine/wire/messages.h"

#include <cstdint>
#include <memory>
#include <vector>

// One decoder process's work: the one file it decodes, on a GstEngine whose sound goes to the
// output process as plain frames, steered by the commands that come over its socket and told
// back as reports. Everything but the engine's own threads runs on the process's main thread,
// in run().
class DecoderHost
{
public:
    // `socket` is the process's end of the pair with the window's side, `channel` its end of
    // the pair with the output; GStreamer has started already.
    DecoderHost(int socket, int channel);
    DecoderHost(const DecoderHost &) = delete;
    DecoderHost &operator=(const DecoderHost &) = delete;

    // Serves until told to end or the window's side is gone; gives the exit status.
    int run();

private:
    // What happens next, by the main thread's loop.
    enum class Step { Wait, End };

    Step handle(const wire::Command &command);
    Step open(const wire::Command &command);
    void report(wire::Report::Kind kind, std::string text = {});

    const int m_socket;
    const int m_channel;
    Mailbox m_mailbox;
    FrameSender m_sender;

    std::unique_ptr<GstEngine> m_engine;
    std::vector<wire::Command> m_early;
    std::uint64_t m_sequence = 0;
    bool m_decided = false;
    bool m_refused = false;
    wire::Identity m_identity;
};
