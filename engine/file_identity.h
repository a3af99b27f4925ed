#pragma once

#include <cstdint>

// What tells one file from another under the same name: a file replaced, rewritten or
// truncated since it was checked differs in one of these.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // ns since the epoch

    bool operator==(const FileIdentity &) const = default;
};
