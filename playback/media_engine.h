#pragma once

#include <optional>
#include <string>

// The player's media engine. Every operation returns at once and reports whether it
// succeeded; a read that fails gives no value. A failed operation leaves the engine as it was.
//
// Units: positions and durations in seconds; volume and balance in hundredths of a decibel.
class MediaEngine
{
public:
    virtual ~MediaEngine() = default;

    // A local file name (bytes as the file system has them); never a URI.
    virtual bool Open(const std::string &fileName) = 0;
    virtual bool Play() = 0;
    virtual bool Pause() = 0;
    virtual bool Stop() = 0;
    // Plays again the file opened before the current one, one further back on each call.
    virtual bool Previous() = 0;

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

    // Why the last operation that failed did so, in words for the user.
    virtual std::string LastError() const = 0;
};
