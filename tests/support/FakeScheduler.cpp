/*
 * Posted tasks wait in a list behind a mutex, timed ones in a map sorted by due time; advance hops
 * from one due timer to the next, draining the posted tasks after each.
 */
#include "support/FakeScheduler.h"

namespace korvane::testing {

void FakeScheduler::post(Task task) {
    std::lock_guard lock(m_postMutex);
    m_posted.push_back(std::move(task));
}

Scheduler::Handle FakeScheduler::after(double seconds, Task task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    double due = m_clock.steady() + seconds;
    // The sequence number breaks ties, so timers due at the same time run in the order they were
    // added.
    m_timers.emplace(std::make_pair(due, m_sequence++), Timer{due, 0, std::move(task), cancelled});
    return Handle(cancelled);
}

Scheduler::Handle FakeScheduler::every(double seconds, Task task, double) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    double due = m_clock.steady() + seconds;
    m_timers.emplace(std::make_pair(due, m_sequence++),
                     Timer{due, seconds, std::move(task), cancelled});
    return Handle(cancelled);
}

void FakeScheduler::runPosted() {
    for (;;) {
        std::vector<Task> batch;
        {
            std::lock_guard lock(m_postMutex);
            // Swapping under the lock lets tasks run without it, so a task may post again; the
            // next turn picks that up.
            batch.swap(m_posted);
        }
        if (batch.empty()) return;
        for (auto& task : batch)
            task();
    }
}

void FakeScheduler::advance(double seconds) {
    double target = m_clock.steady() + seconds;
    runPosted();
    for (;;) {
        auto it = m_timers.begin();
        while (it != m_timers.end() && it->second.cancelled->load())
            it = m_timers.erase(it);
        if (it == m_timers.end() || it->first.first > target) break;
        Timer timer = std::move(it->second);
        m_timers.erase(it);
        m_clock.advance(timer.due - m_clock.steady());
        if (timer.interval > 0) {
            // The repeat is queued before the task runs and shares its cancel flag, so the task
            // can cancel it. With every(2), advance(5) runs it at 2 and 4 seconds and leaves the
            // next due at 6.
            double next = timer.due + timer.interval;
            m_timers.emplace(std::make_pair(next, m_sequence++),
                             Timer{next, timer.interval, timer.task, timer.cancelled});
        }
        timer.task();
        runPosted();
    }
    m_clock.advance(target - m_clock.steady());
    runPosted();
}

size_t FakeScheduler::pendingTimers() const {
    size_t count = 0;
    for (const auto& [key, timer] : m_timers)
        if (!timer.cancelled->load()) ++count;
    return count;
}

}  // namespace korvane::testing
