#pragma once

#include "playback/media_engine.h"

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstBus GstBus;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// The media engine on GStreamer's playbin.
//
// One playbin plays for the engine's whole life; its sound passes through the engine's own
// volume, mute and balance elements, so those settings survive every Open. Open first tries
// the new file in a separate throw-away pipeline, so a file that cannot be played never
// disturbs the one that is playing. Bus messages are handled from the glib main loop that
// Qt runs, and at the start of every operation.
class GstEngine : public MediaEngine
{
public:
    // audioSink: where the sound goes; null for the desktop's normal output. The engine takes
    // ownership of a floating reference.
    explicit GstEngine(GstElement *audioSink = nullptr);
    ~GstEngine() override;
    GstEngine(const GstEngine &) = delete;
    GstEngine &operator=(const GstEngine &) = delete;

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

    // Handles one message of the playing pipeline's bus; public for the bus watch only.
    void handleMessage(GstMessage *message);

private:
    bool fail(const std::string &reason);
    bool usable();
    void drainBus();
    bool tryDecoding(const std::string &uri);
    bool audioOutputAvailable();
    bool load(const std::string &uri);
    bool seek(std::int64_t nanoseconds);
    std::optional<std::int64_t> length();

    GstElement *m_playbin = nullptr;
    // Kept at hand: the position display reads the engine, and so drains this, every 10 ms.
    GstBus *m_bus = nullptr;
    GstElement *m_volume = nullptr;
    GstElement *m_panorama = nullptr;
    // The position display reads the position twice a tick; the sink answers at a fraction of
    // the cost of asking the whole pipeline.
    GstElement *m_sink = nullptr;
    // The desktop output, to see whether it found a device; null with a sink from the caller.
    GstElement *m_desktopSink = nullptr;
    // The first look for the desktop output, started with the engine, and its finding.
    std::future<bool> m_outputSearch;
    bool m_outputFound = false;
    std::string m_error;

    int m_volumeDb = 0;
    int m_balanceDb = 0;
    bool m_muted = false;

    // Absolute names of the files opened in this run; m_current is the one loaded.
    std::vector<std::string> m_history;
    std::size_t m_current = 0;

    // The loaded file.
    bool m_loaded = false;
    std::uint64_t m_loadStarted = 0;
    bool m_prerolled = false;
    bool m_failed = false;
    bool m_stopped = false;
    bool m_ended = false;
    // A position written before the file had loaded, and a Play waiting for it.
    std::optional<std::int64_t> m_pendingSeek;
    bool m_playWhenLoaded = false;
    std::optional<std::int64_t> m_duration;
    // The position at the end of the stream, once played to its end.
    std::optional<std::int64_t> m_exactLength;
    std::int64_t m_lastPosition = 0;
};

// The program loads the engine library at its engine's first use and finds the engine here.
extern "C" MediaEngine *zevCreateDesktopEngine();
