#pragma once

#include "engine/file_identity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The messages of every channel between the player's processes. Each channel is a
// SOCK_SEQPACKET socket pair, which keeps each message whole, so no framing is needed:
// - the window's process and a decoder: Commands down, Reports up;
// - the window's process and the output process: the same, with the decoder's channel handed
//   over in an Attach;
// - a decoder and the output process: Frames of plain sound, one way.
// No side trusts what another says beyond its shape: a message of the wrong size or kind is
// dropped, and so is a report whose numbers make no sense.
namespace wire {

using Identity = FileIdentity;

// No file plays for longer (11.5 days): a position or length past it is nonsense.
constexpr std::int64_t LongestNs = 1000000000000000;
// A reason an engine gives is shown as it comes, cut to this many bytes.
constexpr std::size_t LongestReason = 500;

// From the window's side to an engine process.
struct Command
{
    enum class Kind : std::uint32_t {
        // To a decoder: open, check and decode `name` from `position` (ns) as frames of
        // `epoch`; refuse it unless it is still `identity` when `checked`.
        Open,
        // To the output.
        Play,
        Pause,
        // To the output: drop what is held and pause; the frames of `epoch` come next, from
        // `position` (ns).
        Stop,
        // To a decoder: decode from `value` seconds as frames of `epoch`. To the output: drop
        // what is held; the frames of `epoch` come next, from `position` (ns).
        Seek,
        // To the output: `value` in hundredths of a decibel; Mute: 1 or 0.
        Volume,
        Balance,
        Mute,
        // To the output, with a decoder's channel: its frames of `epoch` are the sound from
        // now on. `value` 1: what is held is dropped and the frames start at `position`; 0:
        // they go on after what is held (a decoder replaced mid-file). Then the sound is as
        // `standing` says.
        Attach,
        // To the output: what the sound server shows the stream as, `name` being the title, a
        // tab and the artist (either may be empty).
        Names,
        // End at once.
        Quit,
    };

    Kind kind = Kind::Quit;
    // Counts up with every command, so a report tells which it has seen.
    std::uint64_t sequence = 0;
    // Counts up with every jump in the sound (a file, a seek, a stop), so the output tells
    // the frames it wants from those decoded before.
    std::uint64_t epoch = 0;
    std::int64_t position = 0;
    std::int32_t value = 0;
    std::int32_t volume = 0;
    std::int32_t balance = 0;
    std::int32_t muted = 0;
    std::int32_t checked = 0;
    // Attach: 0 as it was, 1 stopped, 2 paused, 3 playing.
    std::uint32_t standing = 0;
    Identity identity;
    std::string name;
};

// From an engine process to the window's side: an event and how things stand after it.
struct Report
{
    enum class Kind : std::uint32_t {
        // GStreamer started; the process waits for its file (a decoder) or for sound (the
        // output). `text` says why when it cannot serve.
        Ready,
        // How things stand: a decoder while loading, the output while playing, so silence
        // means a stuck process.
        Status,
        // A decoder's verdict on its file: `text` the reason when it failed.
        // The window goes by the name it asked for, never by one an engine tells.
        Loaded,
        LoadFailed,
        LengthChanged,
        StateChanged,
        // The output played the last frame of `epoch`.
        Ended,
        // The output holds sound from where `epoch` starts.
        Seeked,
        // The output's decoder channel closed, or sent nothing for a while as the sound went
        // on, before the end of `epoch`; `received` is where the frames stopped.
        InputLost,
        InputStalled,
        // A decoder's word on what its file says of itself: `text` as encodeTags writes it.
        Tags,
    };
    enum class State : std::uint32_t { Loading, Stopped, Paused, Playing, Ended, Broken };

    Kind kind = Kind::Status;
    State state = State::Loading;
    // The last command seen.
    std::uint64_t sequence = 0;
    // What is heard, in ns, read at `stamp` on CLOCK_MONOTONIC; -1 when unknown.
    std::int64_t position = -1;
    std::int64_t stamp = 0;
    // Whether the position moves with the clock: playing, with no seek under way.
    std::int32_t moving = 0;
    std::int64_t length = -1;
    // The output: the sound of `epoch` it plays, and the end of its frames received (ns).
    std::uint64_t epoch = 0;
    std::int64_t received = -1;
    Identity identity;
    std::string text;
};

// Plain sound from a decoder to the output: interleaved 32-bit float frames of `epoch`, the
// first at `position` (ns) in the file; none, with `end` set, after the last of the epoch.
struct Frames
{
    std::uint64_t epoch = 0;
    std::int64_t position = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t end = 0;
    std::vector<float> samples;
};

// At most this many frames go in one message, well within a socket's buffer.
constexpr std::uint32_t FramesPerMessage = 4096;

// Each sends one message without waiting; false when it cannot go now or ever.
bool send(int socket, const Command &command);
bool send(int socket, const Report &report);
// The same, handing `descriptor` over with the command.
bool send(int socket, const Command &command, int descriptor);
// Waits until the frames are taken: a decoder decodes only as far ahead as the output holds.
// False when the output is gone.
bool send(int socket, const Frames &frames);
// Each takes one message waiting on a non-blocking socket; nothing when none is waiting, the
// socket closed (then `closed` is set) or the message is malformed. A descriptor handed over
// comes in `descriptor` (else -1), and is closed when the command is malformed. A report is
// also dropped when a position, length or end of frames lies outside -1 to LongestNs, or its
// stamp more than a minute from now (but Ready, which carries none); its text loses control
// characters other than line breaks and is cut to LongestReason bytes.
std::optional<Command> receiveCommand(int socket, bool &closed, int *descriptor = nullptr);
std::optional<Report> receiveReport(int socket, bool &closed);
// Frames of a sane format only: 1 or 2 channels, 8 to 384 kHz, whole frames.
std::optional<Frames> receiveFrames(int socket, bool &closed);

// CLOCK_MONOTONIC in ns: the same clock in every process.
std::int64_t monotonicNow();

} // namespace wire
