#pragma once

#include <string>

// Placeholder until the policy lands: see the lock-down branch.
std::string lockDown(int playedFile);
