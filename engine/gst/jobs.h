#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The engine's own thread: runs the tasks handed to it one after the other, in order.
class TaskThread
{
public:
    TaskThread();
    ~TaskThread();

    // Runs what is queued, then ends the thread.
    void stop();

    // False, with the reason, when no thread could be made.
    bool start(std::string &reason);
    void post(std::function<void()> task);
    // Calls `onIdle` once, when nothing was posted by `deadline` (steady clock). Each `slot`
    // holds one alarm: setting it again replaces the one before; no `onIdle` clears it.
    void setAlarm(int slot, std::chrono::steady_clock::time_point deadline,
                  std::function<void()> onIdle);

private:
    struct Alarm
    {
        std::chrono::steady_clock::time_point deadline;
        std::function<void()> onIdle;
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::map<int, Alarm> m_alarms;
    bool m_ending = false;
    std::thread m_thread;
};

// Threads for work that may wait on storage for ever (a load, a teardown): each job gets a
// thread of its own, so no other waits behind it.
class Jobs
{
public:
    // Waits for every job to end.
    ~Jobs();

    // False, with the reason, when no thread could be made.
    bool start(std::function<void()> job, std::string &reason);
    void waitAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    int m_running = 0;
};
