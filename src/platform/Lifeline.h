#pragma once
// The owner's side of results posted back to its thread: work running elsewhere hands its
// result to the Scheduler through a `Lifeline::Watch`, and the result runs only if the owner's
// Lifeline has not ended by the time the task runs. The owner keeps the Lifeline in a field,
// so ending it (or destroying the owner) drops every result still on its way, including those
// already posted.
//
// Thread: `end` and destruction on the owner's thread; a Watch may be copied to and used on
// any thread, and outlives the Lifeline safely.

#include <atomic>
#include <memory>
#include <utility>

#include "platform/Scheduler.h"

namespace korvane {

class Lifeline {
  public:
    class Watch {
      public:
        bool ended() const { return m_ended->load(); }
        // The flag itself, for work that polls it as a cancellation.
        const std::atomic<bool>& flag() const { return *m_ended; }
        // Posts `task` to `scheduler`; it runs there only while the lifeline lasts.
        void post(Scheduler& scheduler, Scheduler::Task task) const {
            scheduler.post([ended = m_ended, task = std::move(task)] {
                if (!ended->load()) task();
            });
        }

      private:
        friend class Lifeline;
        explicit Watch(std::shared_ptr<std::atomic<bool>> ended) : m_ended(std::move(ended)) {}
        std::shared_ptr<std::atomic<bool>> m_ended;
    };

    Lifeline() = default;
    ~Lifeline() { end(); }
    Lifeline(Lifeline&&) noexcept = default;
    Lifeline& operator=(Lifeline&& other) noexcept {
        if (this != &other) {
            end();
            m_ended = std::move(other.m_ended);
        }
        return *this;
    }
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    void end() {
        if (m_ended) m_ended->store(true);
    }
    bool ended() const { return !m_ended || m_ended->load(); }
    // A moved-from lifeline has ended; so have its watches.
    Watch watch() const {
        return Watch(m_ended ? m_ended : std::make_shared<std::atomic<bool>>(true));
    }

  private:
    std::shared_ptr<std::atomic<bool>> m_ended = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace korvane
