#include "engine/client/engine_client.h"

namespace {

using Standing = wire::Report::State;

std::uint32_t standingOf(Standing state)
{
    switch (state) {
    case Standing::Playing:
        return 3;
    case Standing::Paused:
        return 2;
    default:
        return 1;
    }
}

} // namespace

// The output starts with the first file, and again after one was lost; it takes the settings
// at once.
bool EngineClient::startOutput(std::string &reason)
{
    if (m_output)
        return true;
    m_output = EngineProcess::start(m_programs.output, false, reason);
    if (!m_output)
        return false;
    const EngineProcess *output = m_output.get();
    m_output->listen([this, output](const Report &report) { dispatch(output, report); },
                     [this, output] { lost(output); });
    toOutput(command(wire::Command::Kind::Volume, m_volumeDb));
    toOutput(command(wire::Command::Kind::Balance, m_balanceDb));
    toOutput(command(wire::Command::Kind::Mute, m_muted ? 1 : 0));
    if (!CurrentFile().empty())
        nameSound();
    return true;
}

// The output takes the decoder's channel: a new file's sound from its start, or a
// replacement's after what the output holds, or from where it was heard when the output is
// new as well.
void EngineClient::attach(const Load &load, EngineProcess &decoder)
{
    std::string reason;
    if (!startOutput(reason)) {
        giveUp(reason);
        return;
    }
    wire::Command a = command(wire::Command::Kind::Attach, load.goesOn ? 0 : 1);
    a.sequence = ++m_sequence;
    a.epoch = m_epoch;
    a.position = load.replacement ? m_received : load.from;
    a.standing = load.goesOn ? 0 : standingOf(m_state);
    m_output->sendChannel(a, decoder);
    // A sound started afresh may take a sound server its while to move, as after a play.
    if (!load.goesOn)
        m_heardMoving = false;
}
