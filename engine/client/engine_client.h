#pragma once

#include "engine/client/engine_process.h"
#include "engine/client/engine_programs.h"
#include "engine/history.h"
#include "engine/media_engine.h"
#include "engine/observers.h"
#include "engine/wire/messages.h"

#include <QTimer>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

wire::Command command(wire::Command::Kind kind, std::int32_t value = 0);

// The media engine as the window sees it, with the work done in engine processes of its own:
// a decoder process a file, sealed before it reads a byte of it, which hands plain sound to
// the player's one output process; and a warm spare decoder that has started GStreamer
// before it is needed. A file is opened, checked and loaded by the spare; only once it is
// ready does the output switch to its sound, and the decoder before is told to end.
//
// Every call answers at once from what the processes last reported; nothing here waits for a
// process. While a file plays, its position is carried forward on the monotonic clock from
// the output's last report and corrected by each.
//
// A decoder that dies or hangs is replaced from the first frame the output did not get; the
// output holds enough sound that this is not heard. An output that dies or whose sound
// stands still while it plays is replaced too, and the file goes on from where it was last
// heard. A decoder is replaced only once per position, and at most three times a minute; the
// output as often as the sound server comes back, until it stays away.
//
// Runs on the thread of the Qt event loop that made it.
class EngineClient : public MediaEngine
{
public:
    // Events go out through `post`.
    EngineClient(EnginePrograms programs, EnginePost post);
    // Tells every process to end; waits for none.
    ~EngineClient() override;
    EngineClient(const EngineClient &) = delete;
    EngineClient &operator=(const EngineClient &) = delete;

    std::uint64_t Open(const std::string &fileName) override;
    bool Play() override;
    bool Pause() override;
    bool Stop() override;
    std::uint64_t Previous() override;
    PlaybackState State() const override;
    std::optional<double> Duration() override;
    std::optional<double> CurrentPosition() override;
    bool CurrentPosition(int seconds) override;
    bool Volume(int hundredthsOfDb) override;
    std::optional<int> Balance() override;
    bool Balance(int hundredthsOfDb) override;
    std::optional<bool> Mute() override;
    bool Mute(bool muted) override;
    std::string CurrentFile() const override;
    TrackTags Tags() const override;
    std::string LastError() const override;
    int Observe(Observer observer) override;
    void Unobserve(int id) override;

private:
    using Report = wire::Report;

    // A load: the names to try in turn, each in a fresh decoder.
    struct Load
    {
        std::uint64_t ticket = 0;
        std::vector<std::string> names;
        std::size_t tried = 0;
        bool play = false;
        std::int64_t from = 0;
        // Loads from the history: the index of names[0].
        bool fromHistory = false;
        std::size_t newest = 0;
        // A replacement for the decoder of the file playing: the file must be the one checked
        // before. It goes on after the sound the output holds, or, the output being new,
        // starts the sound again at `from`.
        bool replacement = false;
        bool goesOn = false;
        wire::Identity identity;
        // The sound its decoder makes.
        std::uint64_t epoch = 0;
        // A decoder that never answered the file (a spare that died or hangs) is tried again
        // once in a fresh process, at no cost to the file.
        bool answered = false;
        bool retried = false;
        // What its decoder says the file says of itself.
        TrackTags tags;
        // Its verdict, while it waits for the output to start.
        std::optional<Report> loaded;
    };

    bool fail(const std::string &reason);
    bool usable();
    void setState(Report::State state);
    void tell(EngineEvent::Kind kind, std::uint64_t ticket = 0, std::string reason = {});
    void deliver(const EngineEvent &event);
    void retire(std::unique_ptr<EngineProcess> process);
    std::unique_ptr<EngineProcess> takeSpare(std::string &reason);
    void startSpare();
    void startSpareSoon();
    void dispatch(const EngineProcess *process, const Report &report);
    void lost(const EngineProcess *process);

    // Commands: to the decoder of the file playing (or its replacement), and to the output.
    EngineProcess *decoder() const;
    void toDecoder(wire::Command command);
    void toOutput(wire::Command command);
    void nameSound();
    // A jump in the sound: the decoder decodes from `seconds`, the output drops what it holds.
    void jump(int seconds, wire::Command::Kind outputKind);

    // The output (output_link.cpp).
    bool startOutput(std::string &reason);
    void attach(const Load &load, EngineProcess &decoder);
    void onOutputReport(const Report &report);
    void outputLost(const std::string &why);

    // Loading.
    std::uint64_t beginLoad(Load load);
    void abandonLoad();
    void dropLoad();
    void tryNext();
    void onLoadReport(const Report &report);
    void loadFailed(const std::string &reason);
    // The decoder handed the file never answered: a fresh one, once, else the load fails.
    void unanswered(const char *how);
    void switchIn(const Report &report);

    // The file playing, and its supervision.
    void onDecoderReport(const Report &report);
    void take(const Report &report);
    std::int64_t heardAt(std::int64_t limit = std::numeric_limits<std::int64_t>::max()) const;
    std::int64_t shownAt() const;
    void watch();
    // `counted`: a fault of the engine's, which a file may cause, rather than the sound
    // server's.
    void replace(const std::string &why, std::int64_t from, bool goesOn, bool counted);
    void giveUp(const std::string &reason);
    // The sound server: while the output is lost, the sound is awaited.
    void awaitSound(bool awaiting);
    void endSoundWait();
    void retryOutput();

    const EnginePrograms m_programs;
    const EnginePost m_post;

    std::unique_ptr<EngineProcess> m_output;
    std::unique_ptr<EngineProcess> m_spare;
    // Why the last engine process could not start.
    std::string m_startError;
    std::unique_ptr<EngineProcess> m_playing;
    std::unique_ptr<EngineProcess> m_loading;
    std::vector<std::unique_ptr<EngineProcess>> m_retired;
    std::optional<Load> m_load;
    QTimer m_giveUp;
    QTimer m_answerDue;
    QTimer m_spareDue;
    QTimer m_nameDue;

    // How the file playing stands, as last reported or since commanded.
    Report::State m_state = Report::State::Loading;
    std::int64_t m_position = 0;
    std::int64_t m_stamp = 0;
    bool m_moving = false;
    // What was shown of the sound `m_shownEpoch` where a report took the heard position back
    // a little: the position shown stands there until the sound passes it. -1 for none.
    std::int64_t m_shown = -1;
    std::uint64_t m_shownEpoch = 0;
    std::optional<std::int64_t> m_length;
    std::uint64_t m_sequence = 0;
    std::string m_error;
    wire::Identity m_identity;
    TrackTags m_tags;
    // The sound the output plays, and the last sound a load was given; a seek's, whose
    // arrival is told.
    std::uint64_t m_epoch = 0;
    std::uint64_t m_lastEpoch = 0;
    std::uint64_t m_seekEpoch = 0;
    // Where the output's frames of the current sound end.
    std::int64_t m_received = -1;

    // Supervision: the report that must come, where the position last stood still and since
    // when, where the file was last taken over, and when in the last minute.
    QTimer m_watchdog;
    std::optional<std::int64_t> m_stillAt;
    bool m_heardMoving = false;
    std::int64_t m_stillSince = 0;
    std::optional<std::int64_t> m_replacedAt;
    std::vector<std::int64_t> m_takeovers;
    // The decoder playing was lost while another file loaded: replaced should that one fail.
    bool m_lostDuringLoad = false;
    // Since the output was lost, until the sound is heard again: the desktop is told it
    // stands. Another output is tried until the sound server answers, or it is given up.
    bool m_awaitingSound = false;
    QTimer m_outputRetry;
    QTimer m_soundDue;

    int m_volumeDb = 0;
    int m_balanceDb = 0;
    bool m_muted = false;
    std::uint64_t m_lastTicket = 0;
    History m_history;
    Observers m_observers;
    std::shared_ptr<EngineClient *> m_self;
};
