#pragma once

#include "playback/media_engine.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class Form1;

// An engine that plays nothing: it records every call and answers from values the test sets.
// Any single operation can be made to fail; a failed call changes nothing and gives no value.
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

    bool Open(const std::string &fileName) override;
    bool Play() override;
    bool Pause() override;
    bool Stop() override;
    bool Previous() override;
    std::optional<double> Duration() override;
    std::optional<double> CurrentPosition() override;
    bool CurrentPosition(int seconds) override;
    bool Volume(int hundredthsOfDb) override;
    std::optional<int> Balance() override;
    bool Balance(int hundredthsOfDb) override;
    std::optional<bool> Mute() override;
    bool Mute(bool muted) override;
    std::string LastError() const override;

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

    QSet<QString> m_failing;
    QStringList m_calls;
    std::string m_lastError;
};
