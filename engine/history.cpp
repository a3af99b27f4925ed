/*
 * Keeps the played files in one list, with m_current as an index into it, so each erasure must
 * also set that index anew.
 */
#include "engine/history.h"

namespace {

constexpr std::size_t Limit = 1000;

} // namespace

bool History::empty() const
{
    return m_files.empty();
}

std::string History::current() const
{
    return m_files.empty() ? std::string() : m_files[m_current];
}

std::size_t History::currentIndex() const
{
    return m_current;
}

void History::opened(const std::string &path)
{
    // Reopening the newest file adds no second entry.
    if (m_files.empty() || m_files.back() != path) {
        m_files.push_back(path);
        if (m_files.size() > Limit)
            m_files.erase(m_files.begin());
    }
    m_current = m_files.size() - 1;
}

std::vector<std::string> History::backFrom(std::size_t newest) const
{
    std::vector<std::string> names;
    // Testing before decrementing lets the unsigned index reach 0: from 2 it gives 2, 1, 0.
    for (std::size_t i = newest + 1; i-- > 0;)
        names.push_back(m_files[i]);
    return names;
}

void History::steppedBack(std::size_t newest, std::size_t skipped)
{
    // From 5 with 2 skipped, 3 plays and 4 and 5 go.
    const std::size_t found = newest - skipped;
    m_files.erase(m_files.begin() + std::ptrdiff_t(found + 1),
                  m_files.begin() + std::ptrdiff_t(newest + 1));
    m_current = found;
}

void History::forget(std::size_t newest, std::size_t skipped)
{
    if (skipped == 0)
        return;
    const std::size_t first = newest + 1 - skipped;
    m_files.erase(m_files.begin() + std::ptrdiff_t(first),
                  m_files.begin() + std::ptrdiff_t(newest + 1));
    // Erasing 4 and 5 moves current 7 to 5, and current 5 to 3.
    m_current = m_current > newest ? m_current - skipped : first > 0 ? first - 1 : 0;
}
