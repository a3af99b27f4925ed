#pragma once

#include <string>

// Starts GStreamer once for the process and loads what the first file needs; empty when it
// started, otherwise why not. Any thread; later calls give the first call's answer.
std::string startGstreamer();

// For an engine process, before GStreamer starts and while it has one thread: ORC, which
// GStreamer's elements run their inner loops on, would map the code it generates writable and
// executable, memory through which a hostile file could run code of its own. Its plain C
// functions do the same work.
void keepCodeUnwritable();
