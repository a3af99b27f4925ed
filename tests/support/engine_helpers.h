#pragma once

#include "engine/media_engine.h"

#include <functional>
#include <string>

// Waits, spinning the event loop, for the engine's verdict on the load `ticket`: true when the
// file was switched in. `reason` takes the reason of a failure.
bool awaitVerdict(MediaEngine &engine, std::uint64_t ticket, std::string *reason = nullptr,
                  int timeoutMs = 15000);

// Open and its verdict.
bool openAndWait(MediaEngine &engine, const std::string &fileName, std::string *reason = nullptr);

typedef struct _GstElement GstElement;

// Sinks for the real engine that send the sound nowhere: at the clock's pace with `sync`, as
// files play for a listener, otherwise as fast as it comes.
std::function<GstElement *()> fakeSinks(bool sync);

class Form1;

// Waits, spinning the event loop, until the main window's play, next or previous command has
// its verdict and has carried out what follows it (a message box included).
bool awaitVerdict(Form1 &form, int timeoutMs = 15000);
