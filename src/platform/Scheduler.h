#pragma once
// The main thread's task queue and timers. `post` may be called from any thread; tasks,
// delayed tasks and repeating tasks all run on the main thread, one at a time.
//
// `after` and `every` return a move-only Handle: destroying or cancelling it stops the task,
// so an owner keeps the handle in a field and its tasks die with it. A task that must not
// outlive its owner also holds the owner weakly.

#include <atomic>
#include <functional>
#include <memory>

namespace korvane {

class Scheduler {
  public:
    using Task = std::function<void()>;

    class Handle {
      public:
        Handle() = default;
        explicit Handle(std::shared_ptr<std::atomic<bool>> cancelled)
            : m_cancelled(std::move(cancelled)) {}
        Handle(Handle&&) noexcept = default;
        Handle& operator=(Handle&& other) noexcept {
            if (this != &other) {
                cancel();
                m_cancelled = std::move(other.m_cancelled);
            }
            return *this;
        }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { cancel(); }

        void cancel() {
            if (m_cancelled) m_cancelled->store(true);
            m_cancelled.reset();
        }
        bool active() const { return m_cancelled && !m_cancelled->load(); }

      private:
        std::shared_ptr<std::atomic<bool>> m_cancelled;
    };

    virtual ~Scheduler() = default;
    // Runs the task on the main thread soon, in posting order. Thread-safe.
    virtual void post(Task task) = 0;
    // Runs the task once after `seconds`.
    virtual Handle after(double seconds, Task task) = 0;
    // Runs the task every `seconds` until the handle is cancelled; `tolerance` lets the
    // implementation coalesce wake-ups.
    virtual Handle every(double seconds, Task task, double tolerance = 0) = 0;
};

}  // namespace korvane
