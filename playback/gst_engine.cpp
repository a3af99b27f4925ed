#include "playback/gst_engine.h"

GstEngine::GstEngine(GstElement *) {}
GstEngine::~GstEngine() = default;
bool GstEngine::Open(const std::string &) { return false; }
bool GstEngine::Play() { return false; }
bool GstEngine::Pause() { return false; }
bool GstEngine::Stop() { return false; }
bool GstEngine::Previous() { return false; }
std::optional<double> GstEngine::Duration() { return std::nullopt; }
std::optional<double> GstEngine::CurrentPosition() { return std::nullopt; }
bool GstEngine::CurrentPosition(int) { return false; }
bool GstEngine::Volume(int) { return false; }
std::optional<int> GstEngine::Balance() { return std::nullopt; }
bool GstEngine::Balance(int) { return false; }
std::optional<bool> GstEngine::Mute() { return std::nullopt; }
bool GstEngine::Mute(bool) { return false; }
std::string GstEngine::LastError() const { return "not built yet"; }
