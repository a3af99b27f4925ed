#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Landlock, as far as the running kernel has it: a process confined to the files its rules
// name, with the rights they give, for good and for every process it would start.
namespace Landlock {

using Access = std::uint64_t;

// Rights on files, as the kernel numbers them (the system's headers stop at the second version).
constexpr Access Execute = 1ULL << 0;
constexpr Access WriteFile = 1ULL << 1;
constexpr Access ReadFile = 1ULL << 2;
constexpr Access ReadDir = 1ULL << 3;
constexpr Access RemoveFile = 1ULL << 5;
constexpr Access MakeReg = 1ULL << 8;
constexpr Access Truncate = 1ULL << 14;
constexpr Access IoctlDev = 1ULL << 15;

constexpr Access Read = ReadFile | ReadDir;
constexpr Access ReadWrite = Read | WriteFile | Truncate;
// Writing a file anew beside the old one and renaming it over, as GStreamer saves its registry.
constexpr Access Replace = ReadWrite | MakeReg | RemoveFile;

struct Rule
{
    std::string path; // a file or a folder; empty or missing: no rule
    Access access;
};

// Confines the calling thread, which must be the process's only one, to `rules`. Every other
// right on files is refused, and so are TCP ports, abstract local sockets made outside and
// signals to processes outside, where the kernel knows how. Returns empty when confined, or
// when the kernel has no Landlock (said once on stderr); otherwise why not.
std::string confine(const std::vector<Rule> &rules);

} // namespace Landlock
