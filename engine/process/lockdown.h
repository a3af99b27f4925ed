#pragma once

#include <string>

// Locks the calling engine process down for good: no new privileges, no exec, no ptrace, no
// sockets but local ones and, where the kernel has Landlock, no files but the system's
// libraries, GStreamer's plugins and registry and the sound server's. Call it on the main
// thread while the process is still single-threaded, after opening the file it plays and
// before reading a byte of it: descriptors already open stay usable, and `playedFile` (a
// descriptor of the file it plays) may be opened again, that file alone.
// Returns empty when locked down, otherwise why not; the caller must then refuse the file.
std::string lockDown(int playedFile);
