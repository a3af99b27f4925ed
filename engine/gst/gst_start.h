#pragma once

#include <string>

// Starts GStreamer once for the process and loads what the first file needs; empty when it
// started, otherwise why not. Any thread; later calls give the first call's answer.
std::string startGstreamer();
