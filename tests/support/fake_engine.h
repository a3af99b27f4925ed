#pragma once

#include "engine/media_engine.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class Form1;

// An engine that plays nothing: it records every call and answers from values the test sets.
// Any single operation can be made to fail; a failed call changes nothing and gives no value.
// Open and Previous answer through the event loop, as the real engine does.
//
// Calls are recorded as "Open <name>", "Play", "Pause", "Stop", "Previous", "Duration?",
// "CurrentPosition?", "CurrentPosition=<s>", "Volume=<v>", "Balance?", "Balance=<v>",
// "Mute?", "Mute=<0|1>"; those are also the names that fail() takes.
class FakeEngine : public MediaEngine
{
public:
    // For a main window's engine factory, and the engine that window then uses.
    static std::unique_ptr<MediaEngine> make();
    static FakeEngine &of(Form1 &form);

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

    // Tells the observers, through the event loop, as the engine would.
    void tell(EngineEvent event);

    // Makes the operation fail from now on: "Open", "Play", "Duration?", "CurrentPosition=", ...
    // (a call's record up to and including its '?' or '=').
    void fail(const QString &operation);
    void succeed(const QString &operation);

    // Every call so far, oldest first; without position reads when the timers' polling is noise.
    QStringList calls() const;
    QStringList callsWithoutPositionReads() const;
    void clearCalls();

    // What the engine holds and answers with.
    std::string opened;
    bool playing = false;
    double duration = 0;
    double position = 0;
    int volume = 0;
    int balance = 0;
    bool muted = false;
    std::string error = "the file cannot be read";

private:
    // Records the call and tells whether it may go ahead.
    bool call(const QString &operation, const QString &argument = {});
    std::uint64_t answer(bool loaded);

    QSet<QString> m_failing;
    QStringList m_calls;
    std::string m_lastError;
    std::uint64_t m_lastTicket = 0;
    std::map<int, Observer> m_observers;
    int m_lastObserver = 0;
    std::shared_ptr<FakeEngine *> m_self = std::make_shared<FakeEngine *>(this);
};
