/*
 * Stands in for a media engine: commands and queries go through call(), which logs them and
 * decides whether they fail, and only then touch the public fields. Open and Previous turn that
 * outcome into a ticket, whose verdict tell() posts to the main thread for the observers. State,
 * CurrentFile, Tags and LastError are not logged and cannot be made to fail.
 */
#include "fake_engine.h"

#include "engine/client/engine_loader.h"
#include "main_window/form1.h"

std::unique_ptr<MediaEngine> FakeEngine::make()
{
    return std::make_unique<FakeEngine>();
}

FakeEngine &FakeEngine::of(Form1 &form)
{
    // The reference form of the cast throws std::bad_cast when the window runs on another type of
    // engine.
    return dynamic_cast<FakeEngine &>(form.engine());
}

bool FakeEngine::call(const QString &operation, const QString &argument)
{
    // Logged before the failure check, so refused calls show up too. Failure is looked up without
    // the argument: failing "Volume=" refuses both "Volume=-600" and "Volume=0".
    m_calls << operation + argument;
    if (!m_failing.contains(operation))
        return true;
    m_lastError = error;
    return false;
}

std::uint64_t FakeEngine::Open(const std::string &fileName)
{
    if (!call(QStringLiteral("Open"), QLatin1Char(' ') + QString::fromStdString(fileName)))
        return answer(false);
    opened = fileName;
    playing = false;
    position = 0;
    return answer(true);
}

std::uint64_t FakeEngine::answer(bool loaded)
{
    // Incrementing first makes the first ticket 1, clear of the 0 that awaitVerdict() takes as no
    // load at all. A failure gets a ticket too, and is reported by its event.
    const std::uint64_t ticket = ++m_lastTicket;
    tell({loaded ? EngineEvent::Kind::Loaded : EngineEvent::Kind::LoadFailed, ticket,
          loaded ? std::string() : m_lastError});
    return ticket;
}

void FakeEngine::tell(EngineEvent event)
{
    // The posted task holds only a weak reference to m_self, which dies with the engine; a task
    // that runs after that finds nothing and leaves the freed engine alone.
    postToMainThread()([self = std::weak_ptr<FakeEngine *>(m_self), event] {
        const std::shared_ptr<FakeEngine *> engine = self.lock();
        if (!engine)
            return;
        // Goes through a copy, since an observer may call Unobserve() on itself while being told,
        // which would invalidate an iterator into the live map. One removed during the round may
        // still be called this once.
        const std::map<int, Observer> observers = (*engine)->m_observers;
        for (const auto &entry : observers)
            entry.second(event);
    });
}

int FakeEngine::Observe(Observer observer)
{
    m_observers.emplace(++m_lastObserver, std::move(observer));
    return m_lastObserver;
}

void FakeEngine::Unobserve(int id)
{
    m_observers.erase(id);
}

PlaybackState FakeEngine::State() const
{
    return playing ? PlaybackState::Playing : PlaybackState::Stopped;
}

bool FakeEngine::Play()
{
    if (!call(QStringLiteral("Play")))
        return false;
    playing = true;
    return true;
}

bool FakeEngine::Pause()
{
    if (!call(QStringLiteral("Pause")))
        return false;
    playing = false;
    return true;
}

bool FakeEngine::Stop()
{
    if (!call(QStringLiteral("Stop")))
        return false;
    playing = false;
    position = 0;
    return true;
}

std::uint64_t FakeEngine::Previous()
{
    // Only the verdict depends on the outcome: opened, playing and position stay as they were.
    return answer(call(QStringLiteral("Previous")));
}

std::optional<double> FakeEngine::Duration()
{
    if (!call(QStringLiteral("Duration?")))
        return std::nullopt;
    return duration;
}

std::optional<double> FakeEngine::CurrentPosition()
{
    if (!call(QStringLiteral("CurrentPosition?")))
        return std::nullopt;
    return position;
}

bool FakeEngine::CurrentPosition(int seconds)
{
    if (!call(QStringLiteral("CurrentPosition="), QString::number(seconds)))
        return false;
    position = seconds;
    return true;
}

bool FakeEngine::Volume(int hundredthsOfDb)
{
    if (!call(QStringLiteral("Volume="), QString::number(hundredthsOfDb)))
        return false;
    volume = hundredthsOfDb;
    return true;
}

std::optional<int> FakeEngine::Balance()
{
    if (!call(QStringLiteral("Balance?")))
        return std::nullopt;
    return balance;
}

bool FakeEngine::Balance(int hundredthsOfDb)
{
    if (!call(QStringLiteral("Balance="), QString::number(hundredthsOfDb)))
        return false;
    balance = hundredthsOfDb;
    return true;
}

std::optional<bool> FakeEngine::Mute()
{
    if (!call(QStringLiteral("Mute?")))
        return std::nullopt;
    return muted;
}

bool FakeEngine::Mute(bool muted)
{
    if (!call(QStringLiteral("Mute="), QString::number(muted ? 1 : 0)))
        return false;
    this->muted = muted;
    return true;
}

std::string FakeEngine::CurrentFile() const
{
    return opened;
}

TrackTags FakeEngine::Tags() const
{
    return {};
}

std::string FakeEngine::LastError() const
{
    return m_lastError;
}

void FakeEngine::fail(const QString &operation)
{
    m_failing.insert(operation);
}

void FakeEngine::succeed(const QString &operation)
{
    m_failing.remove(operation);
}

QStringList FakeEngine::calls() const
{
    return m_calls;
}

QStringList FakeEngine::callsWithoutPositionReads() const
{
    QStringList result;
    for (const QString &c : m_calls)
        if (c != QLatin1String("CurrentPosition?"))
            result << c;
    return result;
}

void FakeEngine::clearCalls()
{
    m_calls.clear();
}
