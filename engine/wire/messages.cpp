#include "engine/wire/messages.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace wire {

namespace {

// A file name is at most PATH_MAX; a reason is a sentence or two.
constexpr std::size_t LongestText = 8192;

// Fields are copied in a fixed order; both ends are the same build on the same machine.
class Writer
{
public:
    template<typename T>
    Writer &operator<<(const T &value)
    {
        const auto *bytes = reinterpret_cast<const char *>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof value);
        return *this;
    }
    bool sendWith(int socket, const std::string &text)
    {
        if (text.size() > LongestText)
            return false;
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        ssize_t sent;
        do
            sent = ::send(socket, m_bytes.data(), m_bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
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
        if (m_at + sizeof value > m_bytes.size()) {
            m_ok = false;
            return *this;
        }
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += sizeof value;
        return *this;
    }
    bool finishWith(std::string &text)
    {
        if (!m_ok)
            return false;
        text.assign(m_bytes.data() + m_at, m_bytes.size() - m_at);
        return true;
    }

private:
    std::vector<char> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

std::optional<Reader> receive(int socket, bool &closed)
{
    std::vector<char> bytes(LongestText + 256);
    ssize_t got;
    do
        got = ::recv(socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_TRUNC);
    while (got < 0 && errno == EINTR);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        closed = true;
    if (got <= 0 || std::size_t(got) > bytes.size())
        return std::nullopt;
    bytes.resize(std::size_t(got));
    return Reader(std::move(bytes));
}

Writer &operator<<(Writer &w, const Identity &i)
{
    return w << i.device << i.inode << i.size << i.modified;
}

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
    if (!inRange(p.position) || !inRange(p.length))
        return false;
    if (p.kind == Report::Kind::Ready)
        return true;
    const std::int64_t now = monotonicNow();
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
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

bool send(int socket, const Command &c)
{
    Writer w;
    w << c.kind << c.sequence << c.position << c.value << c.volume << c.balance << c.muted
      << c.checked << c.identity;
    return w.sendWith(socket, c.name);
}

bool send(int socket, const Report &r)
{
    Writer w;
    w << r.kind << r.state << r.sequence << r.position << r.stamp << r.moving << r.length
      << r.identity;
    return w.sendWith(socket, r.text);
}

std::optional<Command> receiveCommand(int socket, bool &closed)
{
    std::optional<Reader> r = receive(socket, closed);
    Command c;
    if (!r || !(*r >> c.kind >> c.sequence >> c.position >> c.value >> c.volume >> c.balance
                >> c.muted >> c.checked >> c.identity).finishWith(c.name)
        || c.kind > Command::Kind::Quit)
        return std::nullopt;
    return c;
}

std::optional<Report> receiveReport(int socket, bool &closed)
{
    std::optional<Reader> r = receive(socket, closed);
    Report p;
    if (!r || !(*r >> p.kind >> p.state >> p.sequence >> p.position >> p.stamp >> p.moving
                >> p.length >> p.identity).finishWith(p.text)
        || p.kind > Report::Kind::Seeked || p.state > Report::State::Broken || !sensible(p))
        return std::nullopt;
    tidy(p.text);
    return p;
}

std::int64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace wire
