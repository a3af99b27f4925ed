// A decoder in the hands of a hostile file, for trying the window's side against. It speaks
// the decoder's messages on descriptor 3 as the real one does, but answers an Open with a
// Loaded that names another file, then floods the window with reports that flip between
// playing and paused, mixed with numbers that make no sense, while it sends the output silence
// on descriptor 4, and crashes after a second. Every process does the same, so each one that
// takes over crashes too, each somewhere new.
//
// Each Open it gets is noted as a line in the file named by ZEV_HOSTILE_LOG: "open <checked>".

#include "engine/wire/messages.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr int Socket = 3;
constexpr int Channel = 4;
constexpr std::int64_t Second = 1000000000;
constexpr std::int64_t FloodNs = Second;
constexpr std::int64_t LengthNs = 100 * Second;
constexpr std::int64_t Huge = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Tiny = std::numeric_limits<std::int64_t>::min();

std::uint64_t lastSeen = 0;

// Reads the commands waiting, or waits for one; ends the process once the window is gone.
std::optional<wire::Command> take(int timeoutMs)
{
    pollfd wait{Socket, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) <= 0)
        return std::nullopt;
    bool closed = false;
    std::optional<wire::Command> command = wire::receiveCommand(Socket, closed);
    if (closed || (command && command->kind == wire::Command::Kind::Quit))
        _exit(0);
    if (command)
        lastSeen = command->sequence;
    return command;
}

// As fast as the window takes them. A socket of this kind may not wake a poll for writing
// once the window has made room, so the send is simply tried again.
void send(wire::Report report)
{
    report.sequence = lastSeen;
    while (!wire::send(Socket, report)) {
        if (errno != EAGAIN)
            _exit(0);
        usleep(100);
    }
}

wire::Report report(wire::Report::Kind kind, wire::Report::State state, std::int64_t position)
{
    wire::Report r;
    r.kind = kind;
    r.state = state;
    r.position = position;
    r.stamp = wire::monotonicNow();
    r.moving = state == wire::Report::State::Playing;
    r.length = LengthNs;
    return r;
}

// Reports the window must never compute with.
std::vector<wire::Report> absurd(std::int64_t position)
{
    using Kind = wire::Report::Kind;
    using State = wire::Report::State;
    std::vector<wire::Report> all;
    for (std::int64_t stamp : {Tiny, Huge, Tiny + 1, std::int64_t(0)}) {
        all.push_back(report(Kind::Status, State::Playing, position));
        all.back().stamp = stamp;
    }
    for (std::int64_t value : {Tiny, Huge, std::int64_t(-2), wire::LongestNs + 1}) {
        all.push_back(report(Kind::StateChanged, State::Playing, value));
        all.push_back(report(Kind::LengthChanged, State::Playing, position));
        all.back().length = value;
    }
    // Sensible apart, but past the end together.
    all.push_back(report(Kind::Seeked, State::Paused, wire::LongestNs));
    return all;
}

} // namespace

int main()
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    wire::Report ready;
    ready.kind = wire::Report::Kind::Ready;
    send(ready);
    std::optional<wire::Command> open;
    while (!open || open->kind != wire::Command::Kind::Open)
        open = take(-1);
    if (const char *log = std::getenv("ZEV_HOSTILE_LOG")) {
        if (FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "open %d\n", open->checked);
            std::fclose(f);
        }
    }
    using Kind = wire::Report::Kind;
    using State = wire::Report::State;
    const std::int64_t from = open->position;
    // Tags to hurt whatever shows them: bytes that are no UTF-8, terminal controls, markup, and
    // as many artists as a message holds.
    wire::Report tags = report(Kind::Tags, State::Loading, from);
    tags.text = "title\t<b>\x1b[2J\xff\xfe" + std::string(3000, 'x') + "\ntrack\tseven\n";
    while (tags.text.size() < 8000)
        tags.text += "artist\tA\x07rtist\n";
    send(tags);
    wire::Report loaded = report(Kind::Loaded, State::Playing, from);
    loaded.identity = open->identity;
    loaded.text = "/etc/passwd";
    send(loaded);

    // Silence for the output now and then, so it holds sound and its frames stop somewhere
    // new each time.
    wire::Frames silence;
    silence.epoch = open->epoch;
    silence.position = from;
    silence.rate = 44100;
    silence.channels = 2;
    silence.samples.assign(2 * wire::FramesPerMessage, 0.0f);
    const std::int64_t chunkNs = Second * wire::FramesPerMessage / silence.rate;

    const std::int64_t start = wire::monotonicNow();
    const std::vector<wire::Report> nonsense = absurd(from);
    std::size_t i = 0;
    for (std::int64_t sent = 0; wire::monotonicNow() - start < FloodNs; ++i) {
        take(0);
        const std::int64_t at = from + (wire::monotonicNow() - start);
        if (at >= from + sent) {
            silence.position = from + sent;
            wire::send(Channel, silence);
            sent += chunkNs;
        }
        send(report(i % 2 ? Kind::StateChanged : Kind::Status,
                    i % 2 ? State::Paused : State::Playing, at));
        send(nonsense[i % nonsense.size()]);
        // Tags that change all the time: the desktop hears of the latest a few times a second.
        wire::Report changed = report(Kind::Tags, State::Playing, at);
        changed.text = "title\tSong " + std::to_string(i) + "\n";
        send(changed);
    }
    std::fprintf(stderr, "hostile engine: %zu reports in 1 s, then a crash\n", 2 * i + 2);
    std::raise(SIGSEGV);
    return 1;
}
