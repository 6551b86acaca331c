/*
 * Runs posted tasks and timers on one thread, in rounds. A round takes the whole queue, runs it,
 * fires the timers that are due, then sleeps in ppoll until the next timer, the deadline or a
 * write to the eventfd. The mutex guards the queue, the timers and the quit flag, and it is not
 * held while a task runs, so a task may itself post, add timers or quit. Callers change that state
 * first and signal the eventfd afterwards, so a woken loop finds the change.
 */
#include "platform/EventLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "platform/Clock.h"

namespace korvane {
namespace {

double steadyNow() {
    return SystemClock().steady();
}

timespec toTimespec(double seconds) {
    if (seconds < 0) seconds = 0;
    timespec t{};
    t.tv_sec = static_cast<time_t>(seconds);
    t.tv_nsec = static_cast<long>((seconds - static_cast<double>(t.tv_sec)) * 1e9);
    // ppoll rejects a nanosecond part of a full second or more, so rounding must not reach it. 1.5
    // becomes 1 s and 500000000 ns.
    if (t.tv_nsec >= 1000000000L) t.tv_nsec = 999999999L;
    return t;
}

}  // namespace

std::unique_ptr<EventLoop> EventLoop::create() {
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return nullptr;
    return std::unique_ptr<EventLoop>(new EventLoop(std::move(wake)));
}

EventLoop::EventLoop(Fd wake) : m_wake(std::move(wake)) {}

EventLoop::~EventLoop() = default;

void EventLoop::wake() {
    uint64_t one = 1;
    // EAGAIN means the counter is saturated: a wake-up is pending anyway.
    while (::write(m_wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// One read resets the counter to zero, however many wake-ups were written; without it ppoll would
// keep returning at once.
void EventLoop::drainWake() {
    uint64_t value = 0;
    while (::read(m_wake.get(), &value, sizeof value) < 0 && errno == EINTR) {
    }
}

void EventLoop::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back(std::move(task));
    }
    wake();
}

Scheduler::Handle EventLoop::addTimer(double seconds, double interval, Task task) {
    // The flag is shared by the handle and the stored timer; the loop looks at it under the lock
    // before firing.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    double due = steadyNow() + std::max(0.0, seconds);
    {
        std::lock_guard lock(m_mutex);
        m_timers.emplace(TimerKey{due, m_sequence++},
                         Timer{interval, std::make_shared<Task>(std::move(task)), cancelled});
    }
    wake();
    return Handle(cancelled);
}

Scheduler::Handle EventLoop::after(double seconds, Task task) {
    return addTimer(seconds, 0, std::move(task));
}

Scheduler::Handle EventLoop::every(double seconds, Task task, double) {
    // A zero interval would spin; the shortest period is a millisecond.
    return addTimer(seconds, std::max(seconds, 0.001), std::move(task));
}

void EventLoop::quit() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    wake();
}

// Clears the flag as it reports it, so one request ends one run, and several made before the loop
// looks count as one.
bool EventLoop::takeQuit() {
    if (!m_quit) return false;
    m_quit = false;
    return true;
}

void EventLoop::run() {
    runUntil(nullptr);
}

bool EventLoop::runFor(double seconds) {
    double deadline = steadyNow() + seconds;
    return runUntil(&deadline);
}

bool EventLoop::runUntil(const double* deadline) {
    for (;;) {
        std::deque<Task> batch;
        {
            std::lock_guard lock(m_mutex);
            // Tested before the swap, so a quit made between runs leaves the queue untouched.
            if (takeQuit()) return true;
            batch.swap(m_posted);
        }
        while (!batch.empty()) {
            Task task = std::move(batch.front());
            batch.pop_front();
            task();
            std::lock_guard lock(m_mutex);
            if (takeQuit()) {
                // Unrun tasks go back in front of anything posted meanwhile.
                m_posted.insert(m_posted.begin(), std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
                return true;
            }
        }

        // One reading serves the whole timer pass. Repeating timers are re-armed later than it, so
        // the pass ends even when tasks are slow.
        double now = steadyNow();
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::lock_guard lock(m_mutex);
                if (takeQuit()) return true;
                auto it = m_timers.begin();
                // Cancelled timers are dropped only once they reach the front; those further back
                // stay in the map until then.
                while (it != m_timers.end() && it->second.cancelled->load())
                    it = m_timers.erase(it);
                if (it == m_timers.end() || it->first.first > now) break;
                Timer timer = std::move(it->second);
                double due = it->first.first;
                m_timers.erase(it);
                task = timer.task;
                if (timer.interval > 0) {
                    // A late loop skips missed periods instead of firing them in a burst.
                    double next = due + timer.interval;
                    // With due 10, interval 1 and now 13.5, next would be 11, so it becomes 14.5.
                    if (next <= now) next = now + timer.interval;
                    m_timers.emplace(TimerKey{next, m_sequence++}, std::move(timer));
                }
            }
            (*task)();
        }

        // Checked after a round of work, so that even a zero time runs what is ready.
        if (deadline && steadyNow() >= *deadline) return false;
        double timeout = -1;  // infinite
        {
            std::lock_guard lock(m_mutex);
            // Work that arrived during the timer pass starts a new round instead of a sleep.
            if (m_quit || !m_posted.empty()) continue;
            auto it = m_timers.begin();
            while (it != m_timers.end() && it->second.cancelled->load())
                it = m_timers.erase(it);
            now = steadyNow();
            if (it != m_timers.end()) timeout = std::max(0.0, it->first.first - now);
        }
        if (deadline) {
            if (now >= *deadline) return false;
            // A negative timeout means no timer is waiting, so the deadline alone counts. With a
            // timer 2.5 s away and 1 s left, the wait is 1 s.
            timeout = timeout < 0 ? *deadline - now : std::min(timeout, *deadline - now);
        }
        pollfd fd{m_wake.get(), POLLIN, 0};
        timespec wait = toTimespec(timeout);
        int ready = ::ppoll(&fd, 1, timeout < 0 ? nullptr : &wait, nullptr);
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) drainWake();
    }
}

}  // namespace korvane
