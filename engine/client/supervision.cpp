#include "engine/client/engine_client.h"

#include <algorithm>
#include <cstdio>

namespace {

using Standing = wire::Report::State;

// The output reports at least twice a second while it plays, and a state change or seek of a
// healthy one takes milliseconds. Three missed reports, or a position that stands still as
// long while it should move, mean the output or its sound hangs. Longer would leave the user
// in silence; shorter would take over from a process only slowed by a busy machine.
constexpr int AnswerWithinMs = 1500;
constexpr std::int64_t StillForNs = 1500000000;
// A sound that has not moved since a command (a play, a seek) gets longer: a sound server
// may take up to 2 s to start a stream.
constexpr std::int64_t NeverMovedForNs = 5000000000;
// The output reports at least this often while its sound moves: one lost was heard up to
// this far past its last report at the most.
constexpr std::int64_t ReportBeatNs = 500000000;
// A file whose processes keep dying is given up after this many takeovers within a minute,
// wherever it stood: each one is a fresh try for whatever in the file brings them down.
constexpr std::size_t MostTakeovers = 3;
constexpr std::int64_t TakeoverSpanNs = 60000000000;
// An output that finds no sound server (one restarting) is tried again this often, until the
// sound has been awaited this long: then the server is gone for good.
constexpr int RetryOutputMs = 500;
constexpr int AwaitSoundMs = 30000;
// A report this much behind the position carried on the clock tells of a sound that came
// slower, not of one that moved.
constexpr std::int64_t SlowerSoundNs = 1000000000;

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

// What the window shows: what is heard, but not back from what it showed of the same sound.
std::int64_t EngineClient::shownAt() const
{
    const std::int64_t heard = heardAt();
    return m_shown >= 0 && m_shownEpoch == m_epoch ? std::max(heard, m_shown) : heard;
}

// A decoder tells the file's length, and an error in its data.
void EngineClient::onDecoderReport(const Report &report)
{
    if (report.kind == Report::Kind::Tags) {
        TrackTags tags = decodeTags(report.text);
        if (tags != m_tags) {
            m_tags = std::move(tags);
            // The sound server hears of it at most once a second, however often it changes.
            if (!m_nameDue.isActive())
                m_nameDue.start(1000);
            tell(EngineEvent::Kind::TagsChanged);
        }
        return;
    }
    if (report.length >= 0 && report.length != m_length) {
        m_length = report.length;
        tell(EngineEvent::Kind::LengthChanged);
    }
    if (report.state == Standing::Broken && m_state != Standing::Broken
        && m_state != Standing::Loading)
        giveUp(report.text);
}

// How the output says the sound stands, once it has seen every command sent to it.
void EngineClient::onOutputReport(const Report &report)
{
    using Kind = Report::Kind;
    if (report.kind == Kind::Ready) {
        // The sound server answers: a file paused or stopped has nothing more to wait for.
        if (m_state != Standing::Playing)
            awaitSound(false);
        if (m_load && m_load->loaded) {
            const Report verdict = *m_load->loaded;
            switchIn(verdict);
        }
        watch();
        return;
    }
    const bool thisSound = report.epoch == m_epoch;
    if (report.kind == Kind::InputLost || report.kind == Kind::InputStalled) {
        if (!thisSound || m_state == Standing::Loading || m_state == Standing::Broken
            || (m_load && m_load->replacement))
            return;
        m_received = report.received;
        // Another file is on its way; should it fail, this one is taken over then.
        if (m_load) {
            m_lostDuringLoad = true;
            return;
        }
        if (report.kind == Kind::InputStalled && m_playing)
            m_playing->killHung("sent no sound while the file played");
        replace("The sound engine stopped.", report.received, true, true);
        return;
    }
    if (thisSound && report.received >= 0)
        m_received = report.received;
    if (report.kind == Kind::Seeked && thisSound && m_seekEpoch == m_epoch) {
        m_seekEpoch = 0;
        tell(EngineEvent::Kind::Seeked);
    }
    take(report);
    if (!m_output || !m_output->current(report) || !thisSound || report.kind != Kind::Status)
        return;
    if (report.moving) {
        m_heardMoving = true;
        awaitSound(false);
        if (m_spareDue.isActive())
            startSpare();
    }
    // A position that stands still while the file plays: the sound stopped, or never started.
    if (m_state != Standing::Playing || report.moving || report.position < 0) {
        m_stillAt.reset();
    } else if (m_stillAt != report.position) {
        m_stillAt = report.position;
        m_stillSince = report.stamp;
    } else if (report.stamp - m_stillSince >= (m_heardMoving ? StillForNs : NeverMovedForNs)) {
        m_output->killHung("played on while its sound stood still");
        outputLost("The sound stopped.");
    }
}

void EngineClient::take(const Report &report)
{
    const bool current = m_output && m_output->current(report) && report.epoch == m_epoch;
    if (current && (report.state == Standing::Broken)) {
        // Its sound stopped where it says (the sound server went away): on from there.
        if (report.position >= 0 && m_state == Standing::Playing) {
            m_position = report.position;
            m_stamp = report.stamp;
            m_moving = false;
        }
        m_output->kill();
        outputLost(report.text);
        return;
    }
    if (current && report.state != Standing::Loading && m_state != Standing::Loading
        && m_state != Standing::Broken) {
        const PlaybackState before = State();
        // The end is told before the state it leaves, whichever report shows it first.
        const bool ended = m_state != Standing::Ended && report.state == Standing::Ended;
        m_state = report.state;
        if (report.position >= 0) {
            const std::int64_t shown = shownAt();
            m_position = report.position;
            // Carried on from its arrival, not from when it was sent: an output starved by a
            // busy machine may send late what its sound stood at, and its sound may not have
            // moved meanwhile.
            m_stamp = wire::monotonicNow();
            m_moving = report.moving != 0;
            // Carried on the clock, the position ran ahead of a sound that came slower (an
            // output starved by a busy machine): on screen it waits for the sound rather than
            // step back. A step of a second or more is news, not a slower sound.
            const std::int64_t back = shown - heardAt();
            if (back > 0 && back < SlowerSoundNs) {
                m_shown = shown;
                m_shownEpoch = m_epoch;
            }
        }
        if (ended) {
            // Only an estimate was known for a file without a length header; now it is exact.
            if (report.received > 0 && report.received != m_length) {
                m_length = report.received;
                tell(EngineEvent::Kind::LengthChanged);
            }
            m_position = m_length.value_or(m_position);
            tell(EngineEvent::Kind::Ended);
        }
        if (State() != before)
            tell(EngineEvent::Kind::StateChanged);
    }
    watch();
}

// A file playing must be heard from; one paused or stopped sleeps, and only its end is seen.
void EngineClient::watch()
{
    // One still reaching the sound server is not expected to answer yet.
    if (m_state == Standing::Playing && m_output && m_output->ready())
        m_watchdog.start(AnswerWithinMs);
    else
        m_watchdog.stop();
}

// The decoder of the file playing is lost: another takes over from `from`, unless one took
// over there already. It goes on after the sound the output holds, or, when the output is
// new, plays again from there.
void EngineClient::replace(const std::string &why, std::int64_t from, bool goesOn, bool counted)
{
    m_watchdog.stop();
    m_stillAt.reset();
    const std::int64_t now = wire::monotonicNow();
    std::erase_if(m_takeovers, [now](std::int64_t at) { return now - at > TakeoverSpanNs; });
    // The output lost while a decoder takes over (both went down together): the takeover
    // starts again from where the sound now stands, and the two count as one.
    const bool overtakes = m_load && m_load->replacement;
    if (overtakes) {
        dropLoad();
        if (counted && !m_takeovers.empty())
            m_takeovers.pop_back();
    }
    if (counted) {
        if ((!overtakes && m_replacedAt == from) || m_takeovers.size() >= MostTakeovers) {
            giveUp("The file cannot be played on: " + why);
            return;
        }
        m_replacedAt = from;
        m_takeovers.push_back(now);
    }
    if (m_playing)
        m_playing->kill();
    retire(std::move(m_playing));
    if (!goesOn) {
        m_position = from;
        m_moving = false;
        m_epoch = ++m_lastEpoch;
    }
    m_received = from;
    Load load;
    load.names = {CurrentFile()};
    load.play = m_state == Standing::Playing;
    load.from = from;
    load.replacement = true;
    load.goesOn = goesOn;
    load.identity = m_identity;
    beginLoad(std::move(load));
}

// The file is given up as after an error while it played; the user is told why.
void EngineClient::giveUp(const std::string &reason)
{
    endSoundWait();
    if (m_playing)
        m_playing->kill();
    retire(std::move(m_playing));
    if (m_output)
        toOutput(command(wire::Command::Kind::Pause));
    m_error = reason;
    const bool held = m_state != Standing::Loading && m_state != Standing::Broken;
    setState(Standing::Broken);
    if (held) {
        std::fprintf(stderr, "zevplayer: %s given up: %s\n", CurrentFile().c_str(), reason.c_str());
        tell(EngineEvent::Kind::GaveUp, 0, reason);
    }
}

// The output is lost: a new one plays the file on from where it was last heard. One that
// said it cannot serve (no sound server) leaves nothing to play to.
void EngineClient::outputLost(const std::string &why)
{
    const bool cannotServe = m_output && !m_output->failure().empty();
    m_watchdog.stop();
    if (m_output)
        m_output->kill();
    retire(std::move(m_output));
    if (m_load && !m_load->replacement) {
        if (cannotServe)
            loadFailed(why);
        else
            m_lostDuringLoad = true;
        return;
    }
    if (m_state == Standing::Loading || m_state == Standing::Broken)
        return;
    awaitSound(true);
    // No sound server to reach (one restarting), or an output lost before it played a
    // takeover's sound: another output tries soon. A decoder that takes over from where the
    // sound was heard loses nothing with the output: it waits, loaded, for one that plays.
    const bool takingOverAfresh = m_load && !m_load->goesOn;
    if (cannotServe || takingOverAfresh)
        m_outputRetry.start(RetryOutputMs);
    if (takingOverAfresh)
        return;
    // A file stopped or at its end starts over from the beginning when played: so does the
    // process that takes over.
    const std::int64_t heard = heardAt(ReportBeatNs);
    // The position shown may have run on past the sound: its step back is a seek to the
    // desktop.
    const bool back = heard < shownAt();
    m_shown = -1;
    replace(why, m_state == Standing::Stopped || m_state == Standing::Ended ? 0 : heard, false,
            false);
    if (back && m_state != Standing::Broken)
        tell(EngineEvent::Kind::Seeked);
}

// Another output tries the sound server for the decoder that waits for one.
void EngineClient::retryOutput()
{
    if (m_state == Standing::Loading || m_state == Standing::Broken || m_output)
        return;
    std::string reason;
    if (!startOutput(reason))
        giveUp(reason);
}

// A new file, or one given up, waits for no sound; its state is told with the rest.
void EngineClient::endSoundWait()
{
    m_outputRetry.stop();
    m_soundDue.stop();
    m_awaitingSound = false;
}

// The desktop reads what is heard: a file that should play but cannot be heard stands.
void EngineClient::awaitSound(bool awaiting)
{
    if (awaiting && !m_soundDue.isActive())
        m_soundDue.start(AwaitSoundMs);
    if (!awaiting)
        m_soundDue.stop();
    const PlaybackState before = State();
    m_awaitingSound = awaiting;
    if (State() != before)
        tell(EngineEvent::Kind::StateChanged);
}
