/*
 * Queues tasks under a mutex and wakes a poll loop through an eventfd to run them in order.
 */
#include "engine/process/mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

Mailbox::Mailbox()
    : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

Mailbox::~Mailbox()
{
    close(m_wake);
}

void Mailbox::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
}

int Mailbox::descriptor() const
{
    return m_wake;
}

void Mailbox::runAll()
{
    std::uint64_t count;
    // Cleared before the swap: the other way round, a task posted in between would lose its wake.
    [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that tasks run unlocked and may themselves post.
        tasks.swap(m_tasks);
    }
    for (const auto &task : tasks)
        task();
}
