#pragma once

#include <initializer_list>
#include <string>

#include <sys/types.h>

// How the engine's processes lock themselves down for good. Each call is made on the main
// thread while the process is still single-threaded (it refuses otherwise) and returns empty
// when done, otherwise why not: the caller must then give up what it was to do.

// Ends the calling process with its parent, whichever way the parent ends. Call it first thing
// in main(); ends the process at once if `expectedParent` has already gone. The kernel watches
// the parent's thread that started the process: start it from one that lives as long.
void bindLifeToParent(pid_t expectedParent);

// Seals a decoder: after the file it plays (`playedFile`) is open and checked, before a byte of
// it is read. Afterwards it holds standard input, output and error, `keep` and the file, reads
// the system's libraries and GStreamer's plugins, writes no file, makes no socket and connects
// to nothing, starts threads but no process, and signals itself alone.
std::string sealDecoder(int playedFile, std::initializer_list<int> keep);

// Locks down the sound output, which owns the connection to the sound server and parses no
// file: it keeps `keep`, reaches the system's libraries and plugins, the sound server and the
// sound devices, no file of the user's, and starts no program and no process.
std::string lockDownOutput(std::initializer_list<int> keep);
