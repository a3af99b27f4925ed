#include "engine/client/engine_client.h"

#include <algorithm>

namespace {

using Standing = wire::Report::State;

// A process that says nothing for this long while it loads is given up: storage that stopped
// answering, or a process that hangs. It reports every second while it works.
constexpr int GiveUpAfterMs = 10000;
// A decoder answers a file at once, before it opens it; a healthy one takes milliseconds.
constexpr int AnswerWithinMs = 1000;
// One still starting GStreamer answers once it has, which takes some 100 ms on a quiet machine.
constexpr int StartedWithinMs = 5000;

} // namespace

std::uint64_t EngineClient::Open(const std::string &fileName)
{
    Load load;
    load.names = {fileName};
    return beginLoad(std::move(load));
}

std::uint64_t EngineClient::Previous()
{
    if (m_history.empty()) {
        fail("No file is open.");
        return 0;
    }
    // At the first file, the current file plays again from its start.
    if (m_history.currentIndex() == 0 && m_playing && m_state != Standing::Broken
        && m_state != Standing::Loading) {
        abandonLoad();
        const std::uint64_t ticket = ++m_lastTicket;
        m_position = 0;
        m_moving = false;
        m_stamp = wire::monotonicNow();
        setState(Standing::Playing);
        jump(0, wire::Command::Kind::Seek);
        toOutput(command(wire::Command::Kind::Play));
        tell(EngineEvent::Kind::Loaded, ticket);
        return ticket;
    }
    const bool playable = m_playing && m_state != Standing::Broken;
    const std::size_t current = m_history.currentIndex();
    const std::size_t newest = playable ? current - 1 : current;
    Load load;
    load.names = m_history.backFrom(newest);
    load.play = true;
    load.fromHistory = true;
    load.newest = newest;
    return beginLoad(std::move(load));
}

std::uint64_t EngineClient::beginLoad(Load load)
{
    abandonLoad();
    if (!load.replacement)
        load.ticket = ++m_lastTicket;
    const std::uint64_t ticket = load.ticket;
    m_load = std::move(load);
    tryNext();
    return ticket;
}

// A load abandoned gets no verdict; a takeover abandoned leaves the file without a decoder.
void EngineClient::abandonLoad()
{
    const bool replacement = m_load && m_load->replacement;
    dropLoad();
    if (replacement)
        giveUp("The sound engine stopped while the file played.");
}

// The process loading may be stuck on storage: it is killed.
void EngineClient::dropLoad()
{
    if (!m_load)
        return;
    m_load.reset();
    m_giveUp.stop();
    m_answerDue.stop();
    if (m_loading)
        m_loading->kill();
    retire(std::move(m_loading));
}

// Each name is tried in a fresh decoder: one that refused a file may have sealed itself
// already, or been hurt by it. The output starts with the first.
void EngineClient::tryNext()
{
    std::string reason;
    if (startOutput(reason))
        m_loading = takeSpare(reason);
    if (!m_loading) {
        m_post([self = std::weak_ptr<EngineClient *>(m_self), reason] {
            if (const std::shared_ptr<EngineClient *> client = self.lock())
                (*client)->loadFailed(reason);
        });
        return;
    }
    wire::Command open;
    open.kind = wire::Command::Kind::Open;
    open.sequence = ++m_sequence;
    open.name = m_load->names[m_load->tried];
    open.position = m_load->replacement ? m_received : m_load->from;
    open.epoch = m_load->replacement ? m_epoch : ++m_lastEpoch;
    open.checked = m_load->replacement ? 1 : 0;
    m_load->epoch = open.epoch;
    open.identity = m_load->identity;
    m_loading->send(open);
    m_load->answered = false;
    m_answerDue.start(m_loading->ready() ? AnswerWithinMs : StartedWithinMs);
    m_giveUp.start(GiveUpAfterMs);
}

void EngineClient::onLoadReport(const Report &report)
{
    m_answerDue.stop();
    m_load->answered = true;
    // A takeover loaded waits for the sound server as long as the sound is awaited, whatever
    // its decoder says meanwhile.
    if (!m_load->loaded || !m_load->replacement)
        m_giveUp.start(GiveUpAfterMs);
    if (report.kind == Report::Kind::Tags) {
        m_load->tags = decodeTags(report.text);
        return;
    }
    // The sound switches once the output is there to play it; a takeover whose output went
    // with the sound server waits for the next one.
    const bool outputDue = m_output ? !m_output->ready() : m_load->replacement;
    if (report.kind == Report::Kind::Loaded && outputDue) {
        m_load->loaded = report;
        if (m_load->replacement)
            m_giveUp.stop();
    } else if (report.kind == Report::Kind::Loaded)
        switchIn(report);
    else if (report.kind == Report::Kind::LoadFailed)
        loadFailed(report.text);
}

void EngineClient::unanswered(const char *how)
{
    if (!m_load)
        return;
    if (m_loading)
        m_loading->killHung(how);
    if (m_load->retried) {
        loadFailed("The sound engine does not start.");
        return;
    }
    m_load->retried = true;
    retire(std::move(m_loading));
    // The spare may have been lost with it: a fresh process is started.
    if (m_spare)
        m_spare->kill();
    retire(std::move(m_spare));
    tryNext();
}

void EngineClient::loadFailed(const std::string &reason)
{
    if (!m_load)
        return;
    m_answerDue.stop();
    retire(std::move(m_loading));
    if (m_load->tried + 1 < m_load->names.size()) {
        ++m_load->tried;
        tryNext();
        return;
    }
    const Load load = std::move(*m_load);
    m_load.reset();
    m_giveUp.stop();
    startSpare();
    if (load.replacement) {
        giveUp(reason);
        return;
    }
    m_error = reason;
    if (load.fromHistory)
        m_history.forget(load.newest, load.tried + 1);
    tell(EngineEvent::Kind::LoadFailed, load.ticket, reason);
    if (m_lostDuringLoad) {
        m_lostDuringLoad = false;
        if (m_output)
            replace("The sound engine stopped.", m_received, true, true);
        else
            outputLost("The sound output stopped.");
    }
}

void EngineClient::switchIn(const Report &report)
{
    const Load load = std::move(*m_load);
    m_load.reset();
    m_giveUp.stop();
    m_answerDue.stop();
    m_lostDuringLoad = false;
    if (m_playing)
        m_playing->kill();
    retire(std::move(m_playing));
    m_playing = std::move(m_loading);
    m_identity = report.identity;
    if (load.replacement) {
        attach(load, *m_playing);
        watch();
        startSpareSoon();
        return;
    }
    // The verdict tells how the new file stands, whatever came since for the one before. The
    // name is the one the window asked for, never the decoder's word.
    if (load.fromHistory)
        m_history.steppedBack(load.newest, load.tried);
    else
        m_history.opened(load.names[load.tried]);
    m_replacedAt.reset();
    m_takeovers.clear();
    endSoundWait();
    m_state = load.play ? Standing::Playing : load.from > 0 ? Standing::Paused : Standing::Stopped;
    m_epoch = load.epoch;
    m_received = load.from;
    m_position = load.from;
    m_stamp = wire::monotonicNow();
    m_moving = false;
    m_length.reset();
    if (report.length >= 0)
        m_length = report.length;
    const bool tagsChanged = load.tags != m_tags;
    m_tags = load.tags;
    attach(load, *m_playing);
    tell(EngineEvent::Kind::Loaded, load.ticket);
    tell(EngineEvent::Kind::StateChanged);
    nameSound();
    if (tagsChanged)
        tell(EngineEvent::Kind::TagsChanged);
    if (m_length)
        tell(EngineEvent::Kind::LengthChanged);
    watch();
    startSpareSoon();
}
