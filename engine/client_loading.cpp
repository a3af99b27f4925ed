#include "engine/engine_client.h"

#include <algorithm>

namespace {

using Standing = wire::Report::State;

// A process that says nothing for this long while it loads is given up: storage that stopped
// answering, or a process that hangs. It reports every second while it works.
constexpr int GiveUpAfterMs = 10000;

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
        send(command(wire::Command::Kind::Seek, 0));
        send(command(wire::Command::Kind::Play));
        tell(EngineEvent::Kind::Loaded, ticket);
        setState(Standing::Playing);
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

// A load abandoned gets no verdict. Its process may be stuck on storage: it is killed.
void EngineClient::abandonLoad()
{
    if (!m_load)
        return;
    const bool replacement = m_load->replacement;
    m_load.reset();
    m_giveUp.stop();
    if (m_loading)
        m_loading->kill();
    retire(std::move(m_loading));
    if (replacement)
        giveUp("The sound engine stopped while the file played.");
}

// Each name is tried in a fresh process: one that refused a file may have locked itself down
// already, or been hurt by it.
void EngineClient::tryNext()
{
    std::string reason;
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
    open.position = m_load->from;
    open.value = m_load->play ? 1 : 0;
    open.volume = m_volumeDb;
    open.balance = m_balanceDb;
    open.muted = m_muted ? 1 : 0;
    open.checked = m_load->replacement ? 1 : 0;
    open.identity = m_load->identity;
    m_loading->send(open);
    m_giveUp.start(GiveUpAfterMs);
}

void EngineClient::onLoadReport(const Report &report)
{
    m_giveUp.start(GiveUpAfterMs);
    if (report.kind == Report::Kind::Loaded)
        switchIn(report);
    else if (report.kind == Report::Kind::LoadFailed)
        loadFailed(report.text);
}

void EngineClient::loadFailed(const std::string &reason)
{
    if (!m_load)
        return;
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
        replace("The sound engine stopped.");
    }
}

void EngineClient::switchIn(const Report &report)
{
    const Load load = std::move(*m_load);
    m_load.reset();
    m_giveUp.stop();
    m_lostDuringLoad = false;
    if (m_playing)
        m_playing->kill();
    retire(std::move(m_playing));
    m_playing = std::move(m_loading);
    m_identity = report.identity;
    if (load.replacement) {
        take(report);
        startSpareSoon();
        return;
    }
    // The verdict tells how the new file stands, whatever came since for the one before.
    if (load.fromHistory)
        m_history.steppedBack(load.newest, load.tried);
    else
        m_history.opened(load.names[load.tried]);
    m_replacedAt.reset();
    m_takeovers.clear();
    m_state = report.state;
    m_position = std::max<std::int64_t>(report.position, 0);
    m_stamp = report.stamp;
    m_moving = false;
    m_length.reset();
    if (report.length >= 0)
        m_length = report.length;
    tell(EngineEvent::Kind::Loaded, load.ticket);
    tell(EngineEvent::Kind::StateChanged);
    if (m_length)
        tell(EngineEvent::Kind::LengthChanged);
    watch();
    startSpareSoon();
}
