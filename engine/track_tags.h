#pragma once

#include <string>
#include <vector>

// What a file says of itself: its title, artists and so on, as the desktop's media controls
// show them. Every text is valid UTF-8 without control characters, at most LongestTag
// characters; a list holds at most MostEntries; a number is 0 when unknown.
struct TrackTags
{
    static constexpr std::size_t LongestTag = 512;
    static constexpr std::size_t MostEntries = 8;
    // Encoded, the tags fit in one message between the processes.
    static constexpr std::size_t LongestEncoding = 8000;

    std::string title;
    std::vector<std::string> artists;
    std::string album;
    std::vector<std::string> albumArtists;
    int trackNumber = 0;
    int discNumber = 0;
    std::vector<std::string> genres;
    // As the file gives it: a year, or a date in ISO 8601.
    std::string date;

    bool operator==(const TrackTags &) const = default;
};

// The tags as they travel from a decoder to the window: "name<TAB>value" a line, at most
// LongestEncoding bytes (what does not fit is left out).
std::string encodeTags(const TrackTags &tags);
// A decoder's words on a file it parsed are hostile text: only the names above are taken, each
// value made valid UTF-8 (a bad byte becomes U+FFFD), stripped of control characters, cut to
// LongestTag characters, a list to MostEntries, a number taken only when it is one; a value
// that is empty then is dropped.
TrackTags decodeTags(const std::string &text);
// `text` made fit to show: as decodeTags does to each value.
std::string cleanTag(const std::string &text);
