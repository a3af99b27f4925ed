#pragma once

#include "engine/gst/sound_output.h"
#include "engine/process/mailbox.h"
#include "engine/process/pace.h"
#include "engine/wire/messages.h"

#include <cstdint>
#include <memory>
#include <string>

// The output process's work: the sound of whichever decoder the window's side attached, held
// a while ahead (so a decoder lost is replaced before its sound runs out), played, paused and
// flushed as the window's side commands, and the position heard told back. Everything but
// GStreamer's own threads runs on the process's main thread, in run().
class OutputHost
{
public:
    // `socket` is the process's end of the pair with the window's side.
    explicit OutputHost(int socket);
    ~OutputHost();
    OutputHost(const OutputHost &) = delete;
    OutputHost &operator=(const OutputHost &) = delete;

    // Connects to the sound server; why not, when it cannot.
    std::string start();
    // Serves until told to end or the window's side is gone; gives the exit status.
    int run();

private:
    enum class Step { Wait, End };
    using State = wire::Report::State;

    Step handle(const wire::Command &command, int descriptor);
    void attach(const wire::Command &command, int channel);
    void startEpoch(std::uint64_t epoch, std::int64_t position);
    void take(const wire::Frames &frames);
    void dropChannel();
    // `hungUp`: the decoder is gone, whatever it left unread.
    void lookAtInput(bool hungUp);
    bool wantsFrames() const;
    int pollTimeout() const;
    void onEvent(SoundOutput::Event event, const std::string &text);
    void report(wire::Report::Kind kind, std::string text = {});

    const int m_socket;
    Mailbox m_mailbox;
    std::unique_ptr<SoundOutput> m_output;
    Pace m_pace;
    std::uint64_t m_sequence = 0;
    State m_state = State::Stopped;

    // The decoder's channel and the sound it sent: of `m_epoch`, up to `m_next` (ns).
    int m_channel = -1;
    std::uint64_t m_epoch = 0;
    std::int64_t m_next = -1;
    // The furthest position heard of it, and when the sink last told it.
    std::int64_t m_heard = 0;
    std::int64_t m_heardStamp = 0;
    bool m_inputEnded = false;
    // Since when the output has wanted frames and none came; whether that was told.
    std::int64_t m_wantingSince = -1;
    bool m_stallTold = false;
    bool m_failed = false;
    std::int64_t m_lastReport = 0;
};
