/*
 * Runs work off the caller's thread: TaskThread takes queued tasks and alarms in turn on one
 * thread, while Jobs detaches a thread for each job and counts those still running. Posting,
 * setting an alarm and stopping change the shared state under the lock and wake the loop, which
 * then decides afresh what comes next. Both classes wait for their threads when destroyed.
 */
#include "engine/gst/jobs.h"

#include <algorithm>
#include <system_error>

TaskThread::TaskThread() = default;

TaskThread::~TaskThread()
{
    stop();
}

void TaskThread::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool TaskThread::start(std::string &reason)
{
    try {
        m_thread = std::thread(&TaskThread::run, this);
        return true;
    } catch (const std::system_error &e) {
        reason = std::string("The player cannot start its sound engine: ") + e.what();
        return false;
    }
}

void TaskThread::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void TaskThread::setAlarm(int slot, std::chrono::steady_clock::time_point deadline,
                          std::function<void()> onIdle)
{
    {
        std::lock_guard lock(m_mutex);
        if (onIdle)
            m_alarms[slot] = {deadline, std::move(onIdle)};
        else
            m_alarms.erase(slot);
    }
    // The loop may be asleep until a later deadline, so it has to look again.
    m_wake.notify_one();
}

void TaskThread::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto next = std::min_element(m_alarms.begin(), m_alarms.end(),
                                           [](const auto &a, const auto &b) {
                                               return a.second.deadline < b.second.deadline;
                                           });
        // Tasks come before the end and before alarms: stop() drains the queue, but alarms still
        // pending then are dropped.
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        } else if (m_ending) {
            return;
        } else if (next == m_alarms.end()) {
            m_wake.wait(lock);
        } else if (std::chrono::steady_clock::now() < next->second.deadline) {
            m_wake.wait_until(lock, next->second.deadline);
        } else {
            // Taken out of the map before the lock is released, so that onIdle can set the same
            // slot again, as watchProgress does.
            std::function<void()> onIdle = std::move(next->second.onIdle);
            m_alarms.erase(next);
            lock.unlock();
            onIdle();
            lock.lock();
        }
    }
}

Jobs::~Jobs()
{
    waitAll();
}

bool Jobs::start(std::function<void()> job, std::string &reason)
{
    // Held until m_running has risen: a job that ends at once must wait for this lock before
    // lowering it, so the count goes 0, 1, 0 and not through -1.
    std::lock_guard lock(m_mutex);
    try {
        std::thread([this, job = std::move(job)]() mutable {
            job();
            // What the job holds goes before the engine may end.
            job = nullptr;
            std::lock_guard lock(m_mutex);
            --m_running;
            // Notified with the lock held, so waitAll cannot return, and the Jobs object go,
            // before this call is done.
            m_done.notify_all();
        }).detach();
    } catch (const std::system_error &e) {
        reason = std::string("The player cannot start a thread: ") + e.what();
        return false;
    }
    ++m_running;
    return true;
}

void Jobs::waitAll()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_running == 0; });
}
