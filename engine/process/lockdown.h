#pragma once

#include <initializer_list>
#include <string>

// Locks the calling engine process down for good: no new privileges, no exec, no ptrace, no
// sockets but local ones and, where the kernel has Landlock, no files but the system's
// libraries, GStreamer's plugins and registry and the sound server's. Call it on the main
// thread while the process is still single-threaded, after opening the file it plays and
// before reading a byte of it: descriptors already open stay usable, and `playedFile` (a
// descriptor of the file it plays) may be opened again, that file alone.
// Returns empty when locked down, otherwise why not; the caller must then refuse the file.
std::string lockDown(int playedFile);

// Ends the calling process when the one at the other end of `socket`, its parent, ends.
void bindLifeToParent(int socket);

// Seals a decoder for good before it reads a byte of `playedFile`: its channels (`keep`) and
// that file are all it has.
std::string sealDecoder(int playedFile, std::initializer_list<int> keep);

// Locks the output process down: it reaches the sound server and nothing of the user's.
std::string lockDownOutput(std::initializer_list<int> keep);
