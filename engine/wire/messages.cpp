/*
 * Packs commands, reports and sound frames into single socket messages, and unpacks and checks
 * them at the other end. A send function puts the fixed fields into a Writer, then the text or
 * samples, which run to the end of the message, so their length is not stored. A receive function
 * gets the bytes through receive, takes the fields from a Reader in the same order, then the rest,
 * and returns a value only once its checks pass. A field added, removed or moved must change alike
 * in the send and the receive function of its message.
 */
#include "engine/wire/messages.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <unistd.h>

namespace wire {

namespace {

// A file name is at most PATH_MAX; a reason is a sentence or two.
constexpr std::size_t LongestText = 8192;

// Fields are copied in a fixed order; both ends are the same build on the same machine.
class Writer
{
public:
    // Copies the raw bytes of `value`, so it suits plain numbers and enums only, not a string or a
    // vector. An Identity takes the overload further down, which writes it field by field.
    template<typename T>
    Writer &operator<<(const T &value)
    {
        const auto *bytes = reinterpret_cast<const char *>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof value);
        return *this;
    }
    bool sendWith(int socket, const std::string &text, int descriptor = -1)
    {
        // Refused before anything is sent, since the receiver makes room for no longer text.
        if (text.size() > LongestText)
            return false;
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        iovec part{m_bytes.data(), m_bytes.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        // Without a descriptor the message carries no control data at all. With one, the kernel
        // gives the receiver a duplicate; the sender's own stays open and remains the sender's to
        // close.
        if (descriptor >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr *header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            // Copied bytewise, as the data area need not be aligned for an int.
            std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
        }
        ssize_t sent;
        // A full buffer fails at once instead of holding up the caller, and a closed peer gives an
        // error instead of a SIGPIPE that would end the process. A signal arriving meanwhile only
        // means another try.
        do
            sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent == ssize_t(m_bytes.size());
    }
    // Blocks until the whole message is taken.
    bool sendWaiting(int socket, const void *more, std::size_t size)
    {
        const auto *bytes = static_cast<const char *>(more);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        ssize_t sent;
        // Has no MSG_DONTWAIT, so it waits for room only on a blocking socket; on a non-blocking
        // one a full buffer makes it fail.
        do
            sent = ::send(socket, m_bytes.data(), m_bytes.size(), MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        return sent == ssize_t(m_bytes.size());
    }

private:
    std::vector<char> m_bytes;
};

class Reader
{
public:
    explicit Reader(std::vector<char> bytes) : m_bytes(std::move(bytes)) {}
    template<typename T>
    Reader &operator>>(T &value)
    {
        // A field that does not fit leaves `value` as it was and marks the reader as failed for
        // good. A chain of >> therefore needs one check, made by finishWith at its end.
        if (m_at + sizeof value > m_bytes.size()) {
            m_ok = false;
            return *this;
        }
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += sizeof value;
        return *this;
    }
    // Takes all bytes left as the text; none left is a valid, empty text.
    bool finishWith(std::string &text)
    {
        if (!m_ok)
            return false;
        text.assign(m_bytes.data() + m_at, m_bytes.size() - m_at);
        return true;
    }
    std::size_t left() const { return m_ok ? m_bytes.size() - m_at : 0; }
    bool finishWith(std::vector<float> &samples)
    {
        // The bytes must make whole samples: 10 bytes left would be two and a half, and are
        // refused.
        if (!m_ok || left() % sizeof(float) != 0)
            return false;
        samples.resize(left() / sizeof(float));
        // An empty vector may have a null data pointer, which memcpy must not be given even for no
        // bytes.
        if (!samples.empty())
            std::memcpy(samples.data(), m_bytes.data() + m_at, left());
        return true;
    }

private:
    std::vector<char> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// A descriptor handed over comes in `descriptor` when asked for, and is closed otherwise.
std::optional<Reader> receive(int socket, bool &closed, std::size_t longest,
                              int *descriptor = nullptr)
{
    std::vector<char> bytes(longest);
    iovec part{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    // With MSG_TRUNC the result is the message's full length even when it is larger than the
    // buffer, which is how an overlong message is noticed below. MSG_CMSG_CLOEXEC keeps a
    // descriptor handed over from passing on to a program started later.
    do
        got = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    int handed = -1;
    // After a failed call the control buffer was not filled in, so it is not looked at.
    for (cmsghdr *header = CMSG_FIRSTHDR(&message); got >= 0 && header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS
            && header->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&handed, CMSG_DATA(header), sizeof(int));
    }
    // Given out before the message itself is checked: a caller that asks for the descriptor owns
    // it even when nothing is returned.
    if (descriptor)
        *descriptor = handed;
    else if (handed >= 0)
        ::close(handed);
    // Reading 0 bytes means the other end closed; the send functions here always write fixed
    // fields, so none of their messages is empty. `closed` is only ever set, never cleared, so the
    // caller must start it as false.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        closed = true;
    if (got <= 0 || std::size_t(got) > bytes.size() || (message.msg_flags & MSG_CTRUNC))
        return std::nullopt;
    bytes.resize(std::size_t(got));
    return Reader(std::move(bytes));
}

Writer &operator<<(Writer &w, const Identity &i)
{
    return w << i.device << i.inode << i.size << i.modified;
}

// Must read in the order the operator above writes.
Reader &operator>>(Reader &r, Identity &i)
{
    return r >> i.device >> i.inode >> i.size >> i.modified;
}

// An engine process may be in the hands of a hostile file: its numbers must make sense before
// the window computes with them.
bool sensible(const Report &p)
{
    constexpr std::int64_t Minute = 60000000000;
    const auto inRange = [](std::int64_t ns) { return ns >= -1 && ns <= LongestNs; };
    if (!inRange(p.position) || !inRange(p.length) || !inRange(p.received))
        return false;
    if (p.kind == Report::Kind::Ready)
        return true;
    const std::int64_t now = monotonicNow();
    // Compared with bounds around now rather than subtracted from it, since a wild stamp could
    // overflow the subtraction.
    return p.stamp > now - Minute && p.stamp < now + Minute;
}

// An engine's reason is shown to the user: a few sentences, no control characters but line
// breaks, and never cut inside a character.
void tidy(std::string &text)
{
    std::erase_if(text, [](unsigned char c) { return (c < 0x20 && c != '\n') || c == 0x7f; });
    if (text.size() <= LongestReason)
        return;
    std::size_t end = LongestReason;
    // Steps back while the first byte cut off continues a character. With a three-byte character
    // at 499 to 501, byte 500 is such a byte, so the cut moves to 499 and the whole character
    // goes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

bool send(int socket, const Command &c, int descriptor)
{
    Writer w;
    w << c.kind << c.sequence << c.epoch << c.position << c.value << c.volume << c.balance
      << c.muted << c.checked << c.standing << c.identity;
    return w.sendWith(socket, c.name, descriptor);
}

bool send(int socket, const Command &c)
{
    return send(socket, c, -1);
}

bool send(int socket, const Report &r)
{
    Writer w;
    w << r.kind << r.state << r.sequence << r.position << r.stamp << r.moving << r.length
      << r.epoch << r.received << r.identity;
    return w.sendWith(socket, r.text);
}

// The closing message of an epoch has no samples and consists of the fixed fields alone.
bool send(int socket, const Frames &f)
{
    Writer w;
    w << f.epoch << f.position << f.rate << f.channels << f.end;
    return w.sendWaiting(socket, f.samples.data(), f.samples.size() * sizeof(float));
}

std::optional<Command> receiveCommand(int socket, bool &closed, int *descriptor)
{
    // The 256 bytes on top of the text are room for the fixed fields.
    std::optional<Reader> r = receive(socket, closed, LongestText + 256, descriptor);
    Command c;
    // The fields are read before the kind is tested. Quit must stay the last kind, or commands of
    // a kind added after it would be dropped.
    if (!r || !(*r >> c.kind >> c.sequence >> c.epoch >> c.position >> c.value >> c.volume
                >> c.balance >> c.muted >> c.checked >> c.standing >> c.identity).finishWith(c.name)
        || c.kind > Command::Kind::Quit) {
        // The exchange leaves -1 behind, so the caller cannot close the same descriptor again.
        if (descriptor && *descriptor >= 0)
            ::close(std::exchange(*descriptor, -1));
        return std::nullopt;
    }
    return c;
}

std::optional<Report> receiveReport(int socket, bool &closed)
{
    std::optional<Reader> r = receive(socket, closed, LongestText + 256);
    Report p;
    // Tags and Broken are the last of their enums here; one added after either needs this test
    // changed.
    if (!r || !(*r >> p.kind >> p.state >> p.sequence >> p.position >> p.stamp >> p.moving
                >> p.length >> p.epoch >> p.received >> p.identity).finishWith(p.text)
        || p.kind > Report::Kind::Tags || p.state > Report::State::Broken || !sensible(p))
        return std::nullopt;
    // Tags are cleaned one by one where they are read.
    if (p.kind != Report::Kind::Tags)
        tidy(p.text);
    return p;
}

std::optional<Frames> receiveFrames(int socket, bool &closed)
{
    // The sizes of the five fields read below, 28 bytes. With 4096 stereo frames of 8 bytes a
    // message takes at most 32796 bytes, and a longer one is dropped.
    constexpr std::size_t Header = 8 + 8 + 4 + 4 + 4;
    std::optional<Reader> r = receive(socket, closed, Header + FramesPerMessage * 2 * sizeof(float));
    Frames f;
    if (!r || !(*r >> f.epoch >> f.position >> f.rate >> f.channels >> f.end).finishWith(f.samples))
        return std::nullopt;
    // The channels are tested before the division by them, so a count of 0 never reaches it.
    const bool sane = f.rate >= 8000 && f.rate <= 384000 && (f.channels == 1 || f.channels == 2)
                      && f.samples.size() % f.channels == 0 && f.position >= 0
                      && f.position < LongestNs;
    if (!sane)
        return std::nullopt;
    // A sample that is no number would poison the volume and the sound server's mixing.
    for (float &sample : f.samples) {
        // Only the bad sample turns to silence; the rest of the message is kept.
        if (!std::isfinite(sample))
            sample = 0;
    }
    return f;
}

std::int64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so that a 32-bit time_t would not overflow.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace wire
