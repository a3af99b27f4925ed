/*
 * Writes a file's tags as lines of text and reads them back, cleaning the values on both sides. A
 * value goes through cleanTag, which takes the text apart into code points, drops or replaces the
 * unwanted ones and writes the rest out again as UTF-8. That cleaning also keeps the line format
 * whole: a tab or line break inside a value has become a space before the value is written, so it
 * cannot pass for a separator. The functions share no state, and bad input gives a shorter or
 * empty result, not an error.
 */
#include "engine/track_tags.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace {

constexpr char32_t Replacement = 0xfffd;

// The code point that starts `text` at `at`, and how many bytes it takes; a byte that starts no
// valid sequence (a stray continuation, an overlong form, a surrogate, past U+10FFFF) is one
// replacement character.
char32_t next(std::string_view text, std::size_t at, std::size_t &length)
{
    // Plain char may be signed; without the cast a byte from 0x80 up could turn negative and pass
    // for ASCII below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    // Every refusal below leaves this at 1, so the caller steps over one byte and tries again at
    // the next. It is never 0, or the loop in cleanTag would not end.
    length = 1;
    if (first < 0x80)
        return first;
    std::size_t more = 0;
    char32_t point = 0;
    // The smallest code point that needs this many bytes. C0 80 would give 0, below 0x80, and is
    // refused as overlong.
    char32_t least = 0;
    if ((first & 0xe0) == 0xc0) {
        more = 1, point = first & 0x1f, least = 0x80;
    } else if ((first & 0xf0) == 0xe0) {
        more = 2, point = first & 0x0f, least = 0x800;
    } else if ((first & 0xf8) == 0xf0) {
        more = 3, point = first & 0x07, least = 0x10000;
    } else {
        return Replacement;
    }
    // The sequence would run past the end. E2 82 at the end of the text becomes two replacement
    // characters, one for each byte.
    if (at + more >= text.size())
        return Replacement;
    for (std::size_t i = 1; i <= more; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return Replacement;
        // Each further byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20ac.
        point = (point << 6) | (byte(at + i) & 0x3f);
    }
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
        return Replacement;
    length = more + 1;
    return point;
}

// Writes `point` as one to four bytes without checking it, so it must be a valid code point, as
// those from next are.
void append(std::string &out, char32_t point)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xc0 | (point >> 6));
        out += char(0x80 | (point & 0x3f));
    } else if (point < 0x10000) {
        out += char(0xe0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3f));
        out += char(0x80 | (point & 0x3f));
    } else {
        out += char(0xf0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3f));
        out += char(0x80 | ((point >> 6) & 0x3f));
        out += char(0x80 | (point & 0x3f));
    }
}

// Works on code points, not bytes: 0x80 to 0x9f take two bytes in UTF-8, and as single bytes those
// values are parts of ordinary characters.
bool control(char32_t point)
{
    return point < 0x20 || (point >= 0x7f && point <= 0x9f);
}

// A track or disc number: digits only, and a sane one.
int numberOf(const std::string &text)
{
    int number = 0;
    // The end must be reached, so "3/12" gives 0 and not 3. A number too large for an int comes
    // back as an error, and a minus sign, which from_chars accepts, fails the test for above 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && number > 0
                   && number < 100000
               ? number
               : 0;
}

} // namespace

std::string cleanTag(const std::string &text)
{
    std::string out;
    // Counts code points written, not bytes, so 512 of them may take up to 2048 bytes. Dropped
    // control characters do not count; spaces trimmed at the end do.
    std::size_t kept = 0;
    for (std::size_t at = 0, length = 0; at < text.size() && kept < TrackTags::LongestTag;
         at += length) {
        char32_t point = next(text, at, length);
        // A line break or a tab in a title reads as a space; other control characters go.
        if (point == '\t' || point == '\n' || point == '\r')
            point = ' ';
        else if (control(point))
            continue;
        append(out, point);
        ++kept;
    }
    // A space is one byte that never occurs inside a longer sequence, so trimming by bytes cannot
    // split a character.
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string encodeTags(const TrackTags &tags)
{
    std::string text;
    const auto line = [&](const char *name, const std::string &value) {
        const std::string clean = cleanTag(value);
        const std::string entry = std::string(name) + '\t' + clean + '\n';
        // An entry goes in whole or not at all. A later, shorter one may still fit after one was
        // left out, so the order of the calls below decides which tags get the room first.
        if (!clean.empty() && text.size() + entry.size() <= TrackTags::LongestEncoding)
            text += entry;
    };
    line("title", tags.title);
    for (const std::string &artist : tags.artists)
        line("artist", artist);
    line("album", tags.album);
    for (const std::string &artist : tags.albumArtists)
        line("album-artist", artist);
    if (tags.trackNumber > 0)
        line("track", std::to_string(tags.trackNumber));
    if (tags.discNumber > 0)
        line("disc", std::to_string(tags.discNumber));
    for (const std::string &genre : tags.genres)
        line("genre", genre);
    line("date", tags.date);
    return text;
}

TrackTags decodeTags(const std::string &text)
{
    TrackTags tags;
    const auto add = [](std::vector<std::string> &list, std::string value) {
        if (list.size() < TrackTags::MostEntries)
            list.push_back(std::move(value));
    };
    std::size_t at = 0;
    while (at < text.size()) {
        // The last line counts even without a line break after it.
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Only the first tab separates; cleanTag makes spaces of others in the value.
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string name = line.substr(0, tab);
        std::string value = cleanTag(line.substr(tab + 1));
        if (value.empty())
            continue;
        // A repeated single tag replaces the one before it, while lists grow in the order read. A
        // track or disc that is no number sets 0, even after a good one. Unknown names fall
        // through and are ignored.
        if (name == "title")
            tags.title = std::move(value);
        else if (name == "artist")
            add(tags.artists, std::move(value));
        else if (name == "album")
            tags.album = std::move(value);
        else if (name == "album-artist")
            add(tags.albumArtists, std::move(value));
        else if (name == "track")
            tags.trackNumber = numberOf(value);
        else if (name == "disc")
            tags.discNumber = numberOf(value);
        else if (name == "genre")
            add(tags.genres, std::move(value));
        else if (name == "date")
            tags.date = std::move(value);
    }
    return tags;
}
