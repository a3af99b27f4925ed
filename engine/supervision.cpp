#include "engine/engine_client.h"

#include <algorithm>

namespace {

using Standing = wire::Report::State;

// A process playing reports at least twice a second, and a state change or seek of a healthy
// one takes milliseconds. Three missed reports, or a position that stands still as long while
// it should move, mean the process or its sound hangs. Longer would leave the user in silence;
// shorter would take over from a process only slowed by a busy machine.
constexpr int AnswerWithinMs = 1500;
constexpr std::int64_t StillForNs = 1500000000;
// A sound that has not moved since a command (a play, a seek) gets longer: a sound server
// may take up to 2 s to start a stream.
constexpr std::int64_t NeverMovedForNs = 5000000000;
// A process reports at least this often while its sound moves: a lost one was heard up to
// this far past its last report at the most.
constexpr std::int64_t ReportBeatNs = 500000000;
// A file whose processes keep dying is given up after this many takeovers within a minute,
// wherever it stood: each one is a fresh try for whatever in the file brings them down.
constexpr std::size_t MostTakeovers = 3;
constexpr std::int64_t TakeoverSpanNs = 60000000000;

} // namespace

// What is heard now: the last report carried forward on the clock while the sound moves, by
// at most `limit` ns, and never past the end.
std::int64_t EngineClient::heardAt(std::int64_t limit) const
{
    std::int64_t heard = m_position;
    if (m_state == Standing::Playing && m_moving)
        heard += std::clamp<std::int64_t>(wire::monotonicNow() - m_stamp, 0,
                                          std::min(limit, wire::LongestNs));
    return std::min(heard, m_length.value_or(wire::LongestNs));
}

// How the process playing says things stand, once it has seen every command sent to it.
void EngineClient::onReport(const Report &report)
{
    take(report);
    if (!target() || !target()->current(report) || report.kind != Report::Kind::Status)
        return;
    // A position that stands still while the file plays: the sound stopped, or never started
    // (a seek into storage that stopped answering).
    if (report.moving) {
        m_heardMoving = true;
        if (m_spareDue.isActive())
            startSpare();
    }
    if (m_state != Standing::Playing || report.moving || report.position < 0) {
        m_stillAt.reset();
    } else if (m_stillAt != report.position) {
        m_stillAt = report.position;
        m_stillSince = report.stamp;
    } else if (report.stamp - m_stillSince >= (m_heardMoving ? StillForNs : NeverMovedForNs)) {
        m_playing->killHung("played on while its sound stood still");
        replace("The sound stopped.");
    }
}

void EngineClient::take(const Report &report)
{
    const std::optional<std::int64_t> length =
        report.length >= 0 ? std::optional<std::int64_t>(report.length) : std::nullopt;
    const bool lengthChanged = length && length != m_length;
    if (lengthChanged)
        m_length = length;
    const bool current = target() && target()->current(report);
    if (current && report.state != Standing::Loading) {
        const PlaybackState before = State();
        // The end is told before the state it leaves, whichever report shows it first.
        const bool ended = m_state != Standing::Ended && report.state == Standing::Ended;
        m_state = report.state;
        if (report.position >= 0) {
            m_position = report.position;
            m_stamp = report.stamp;
            m_moving = report.moving != 0;
        }
        if (m_state == Standing::Broken)
            m_error = report.text;
        if (lengthChanged)
            tell(EngineEvent::Kind::LengthChanged);
        if (ended)
            tell(EngineEvent::Kind::Ended);
        if (report.kind == Report::Kind::Seeked)
            tell(EngineEvent::Kind::Seeked);
        if (State() != before)
            tell(EngineEvent::Kind::StateChanged);
    } else if (lengthChanged) {
        tell(EngineEvent::Kind::LengthChanged);
    }
    watch();
}

// A file playing must be heard from; one paused or stopped sleeps, and only its end is seen.
void EngineClient::watch()
{
    if (m_state == Standing::Playing && m_playing && !(m_load && m_load->replacement))
        m_watchdog.start(AnswerWithinMs);
    else
        m_watchdog.stop();
}

// The process playing is lost: another takes over where the file was last heard, unless one
// took over there already.
void EngineClient::replace(const std::string &why)
{
    m_watchdog.stop();
    m_stillAt.reset();
    // A lost process may have hung at any time since its last report.
    const std::int64_t heard = heardAt(ReportBeatNs);
    const std::int64_t now = wire::monotonicNow();
    std::erase_if(m_takeovers, [now](std::int64_t at) { return now - at > TakeoverSpanNs; });
    if (m_replacedAt == heard || m_takeovers.size() >= MostTakeovers) {
        giveUp("The file cannot be played on: " + why);
        return;
    }
    m_replacedAt = heard;
    m_takeovers.push_back(now);
    if (m_playing)
        m_playing->kill();
    retire(std::move(m_playing));
    m_position = heard;
    m_moving = false;
    Load load;
    load.names = {CurrentFile()};
    load.play = m_state == Standing::Playing;
    // A file stopped or at its end starts over from the beginning when played: so does the
    // process that takes over.
    load.from = m_state == Standing::Stopped || m_state == Standing::Ended ? 0 : heard;
    load.replacement = true;
    load.identity = m_identity;
    beginLoad(std::move(load));
}

// The file is given up as after an error while it played.
void EngineClient::giveUp(const std::string &reason)
{
    if (m_playing)
        m_playing->kill();
    retire(std::move(m_playing));
    m_error = reason;
    setState(Standing::Broken);
}
