#pragma once

#include "playback/media_engine.h"

typedef struct _GstElement GstElement;

// The media engine on GStreamer's playbin.
class GstEngine : public MediaEngine
{
public:
    // audioSink: where the sound goes; null for the desktop's normal output. The engine takes
    // ownership of a floating reference.
    explicit GstEngine(GstElement *audioSink = nullptr);
    ~GstEngine() override;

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
};
