#pragma once

#include <string>
#include <vector>

// What every engine process does to itself before it confines itself.
namespace Session {

// Empty when the process has one thread; otherwise why it must not confine itself yet:
// Landlock confines only the thread that asks for it, a second thread would stay free.
std::string singleThreaded();

// Leaves the window's session and process group, with no terminal to read or steer: standard
// input and output on /dev/null, standard error too when it is a terminal (else it stays,
// where the window's process logs), and every other descriptor closed but `keep`.
// Empty when done, otherwise why not.
std::string detach(std::vector<int> keep);

std::string failure(const std::string &what, int error);

} // namespace Session
