#pragma once

#include <deque>
#include <functional>
#include <mutex>

// Work handed to a process's main thread from GStreamer's threads: posted from any thread,
// carried out when the main loop sees descriptor() readable and calls runAll().
class Mailbox
{
public:
    Mailbox();
    ~Mailbox();
    Mailbox(const Mailbox &) = delete;
    Mailbox &operator=(const Mailbox &) = delete;

    void post(std::function<void()> task);
    int descriptor() const;
    void runAll();

private:
    const int m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};
