#pragma once

typedef struct _GstElement GstElement;

// Where a pipeline's sound goes: the engine's volume, mute and balance, then the sink.
struct Output
{
    GstElement *bin = nullptr;
    GstElement *volume = nullptr;
    GstElement *panorama = nullptr;
    // Knows the position of what is heard.
    GstElement *sink = nullptr;
    // The desktop's output, to see whether it found a device; null with a sink of a test.
    GstElement *desktop = nullptr;
};

// Builds the output around `sink` (a floating reference it takes), or the desktop's own
// output when null. All fields null on failure.
Output makeOutput(GstElement *sink);

// With no sound server or device, the desktop's output quietly plays into a fakesink.
bool playsIntoNothing(GstElement *desktop);

void setVolume(const Output &output, int hundredthsOfDb);
void setBalance(const Output &output, int hundredthsOfDb);
void setMute(const Output &output, bool muted);
