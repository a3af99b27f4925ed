#pragma once

#include "engine/file_identity.h"

#include <cstdint>
#include <optional>
#include <string>

// The messages between the window's process and an engine process. They travel over a
// SOCK_SEQPACKET socket pair, which keeps each message whole, so no framing is needed. The
// window's side never trusts what an engine says beyond its shape: a message of the wrong
// size or kind is dropped, and so is a report whose numbers make no sense.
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
        // Open, check and load `name`, starting at `position` (ns), playing when `value` is 1,
        // with the settings given; refuse it unless it is still `identity` when `checked`.
        Open,
        Play,
        Pause,
        Stop,
        // To `value` seconds from the start.
        Seek,
        // `value` in hundredths of a decibel; Mute: 1 or 0.
        Volume,
        Balance,
        Mute,
        // End at once.
        Quit,
    };

    Kind kind = Kind::Quit;
    // Counts up with every command, so a report tells which it has seen.
    std::uint64_t sequence = 0;
    std::int64_t position = 0;
    std::int32_t value = 0;
    std::int32_t volume = 0;
    std::int32_t balance = 0;
    std::int32_t muted = 0;
    std::int32_t checked = 0;
    Identity identity;
    std::string name;
};

// From an engine process to the window's side: an event and how things stand after it.
struct Report
{
    enum class Kind : std::uint32_t {
        // GStreamer started; the process waits for its file. `text` says why when it did not.
        Ready,
        // How things stand, while playing and while loading, so silence means a stuck process.
        Status,
        // The file's verdict: `text` the resolved name (Loaded) or the reason (LoadFailed).
        // The window goes by the name it asked for, never by the one an engine tells.
        Loaded,
        LoadFailed,
        LengthChanged,
        StateChanged,
        Ended,
        Seeked,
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
    Identity identity;
    std::string text;
};

// Each sends one message without waiting; false when it cannot go now or ever.
bool send(int socket, const Command &command);
bool send(int socket, const Report &report);
// Each takes one message waiting on a non-blocking socket; nothing when none is waiting, the
// socket closed (then `closed` is set) or the message is malformed. A report is also dropped
// when a position or length lies outside -1 to LongestNs, or its stamp more than a minute
// from now (but Ready, which carries none); its text loses control characters other than
// line breaks and is cut to LongestReason bytes.
std::optional<Command> receiveCommand(int socket, bool &closed);
std::optional<Report> receiveReport(int socket, bool &closed);

// CLOCK_MONOTONIC in ns: the same clock in every process.
std::int64_t monotonicNow();

} // namespace wire
