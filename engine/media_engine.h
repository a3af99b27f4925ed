#pragma once

#include "engine/track_tags.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the engine does with the file it holds.
enum class PlaybackState { Stopped, Paused, Playing };

// Something the engine tells its observers.
struct EngineEvent
{
    enum class Kind {
        // A load answered: the file was switched in (Open: paused at its start; Previous:
        // playing). `ticket` is what Open or Previous returned.
        Loaded,
        // A load answered: it failed, and what played before plays on untouched. `ticket` as
        // above, `reason` in words for the user.
        LoadFailed,
        // Duration() gives a new value: the length became known or changed.
        LengthChanged,
        // State() gives a new value.
        StateChanged,
        // The file played to its end (the state then reads Stopped; Play starts it again).
        Ended,
        // The position jumped to where it was written; CurrentPosition() gives it.
        Seeked,
        // The file playing or paused was given up (it broke, its engine kept failing, it
        // changed on disk, the sound output stayed gone): `reason` in words for the user. The
        // state then reads Stopped, and Play says why.
        GaveUp,
        // Tags() gives new values: the file's tags became known or changed as it played.
        TagsChanged,
    };

    Kind kind;
    std::uint64_t ticket = 0;
    std::string reason;
};

// Runs a task later on the thread that owns the engine. The engine hands every event over
// through it, so observers only ever run on that thread, in the order things happened.
using EnginePost = std::function<void(std::function<void()> task)>;

// The player's media engine. Every operation returns at once: nothing here waits for storage,
// the sound server or the engine's threads. A failed operation leaves the engine as it was
// and LastError() says why.
//
// Loading takes its time, so Open and Previous only start it and return a ticket; the verdict
// comes later as a Loaded or LoadFailed event with that ticket. Until then the file before
// plays on. A newer Open or Previous, or a Stop, abandons a load still under way: it gets no
// verdict.
//
// Reads answer from what the engine last knew.
//
// Units: positions and durations in seconds; volume and balance in hundredths of a decibel.
class MediaEngine
{
public:
    using Observer = std::function<void(const EngineEvent &)>;

    virtual ~MediaEngine() = default;

    // A local file name (bytes as the file system has them); never a URI. 0 when refused at
    // once, otherwise the ticket of the load begun.
    virtual std::uint64_t Open(const std::string &fileName) = 0;
    virtual bool Play() = 0;
    virtual bool Pause() = 0;
    // Paused at the start of the file.
    virtual bool Stop() = 0;
    // Loads and plays the file opened before the current one, one further back on each call,
    // past files that are gone or no longer play; at the first file, plays it from its start.
    // A ticket as Open gives.
    virtual std::uint64_t Previous() = 0;

    virtual PlaybackState State() const = 0;
    virtual std::optional<double> Duration() = 0;
    virtual std::optional<double> CurrentPosition() = 0;
    virtual bool CurrentPosition(int seconds) = 0;

    // 0 is full volume, -2500 is 25 dB below it.
    virtual bool Volume(int hundredthsOfDb) = 0;
    // Below 0 lowers the right channel, above 0 the left.
    virtual std::optional<int> Balance() = 0;
    virtual bool Balance(int hundredthsOfDb) = 0;
    virtual std::optional<bool> Mute() = 0;
    virtual bool Mute(bool muted) = 0;

    // The file the engine holds, as resolved when it was opened; empty before the first.
    virtual std::string CurrentFile() const = 0;
    // What the file holding says of itself; empty until known.
    virtual TrackTags Tags() const = 0;

    // Why the last operation that failed did so, in words for the user.
    virtual std::string LastError() const = 0;

    // Observers are called on the owner's thread, through the engine's EnginePost, with every
    // event from now on. The id removes the observer again; an observer removed is never
    // called after.
    virtual int Observe(Observer observer) = 0;
    virtual void Unobserve(int id) = 0;
};
