#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The files played in this run, as resolved, oldest first, and which one plays. Stepping back
// tries older files in turn; those found gone on the way are forgotten.
class History
{
public:
    bool empty() const;
    // The file playing; empty before the first.
    std::string current() const;
    std::size_t currentIndex() const;

    // A file opened anew was switched in.
    void opened(const std::string &path);
    // The names a step back tries, newest first, from index `newest` down to the first.
    std::vector<std::string> backFrom(std::size_t newest) const;
    // A step back from `newest` switched in the file after `skipped` others that failed.
    void steppedBack(std::size_t newest, std::size_t skipped);
    // A step back from `newest` failed after `skipped` files, none of which plays any more.
    void forget(std::size_t newest, std::size_t skipped);

private:
    std::vector<std::string> m_files;
    std::size_t m_current = 0;
};
