#pragma once
// Codex rate limits asked of the Codex command-line tool itself: its app server runs as a child
// process ("app-server --listen stdio://"), gets the three JSON-RPC lines "initialize",
// "initialized" and "account/rateLimits/read", and its reply becomes the "Codex" usage
// snapshot. Only the fixed executable paths are ever started. Stateless: each exchange starts
// and ends its own child, which is terminated and reaped before the exchange returns.
//
// `request` blocks (at most the deadline plus one 150 ms wait, plus the child's termination);
// the deadline and the termination grace are kept on the clock's steady time. `read` runs it
// on a detached thread of its own and answers on the main thread; the caller never waits for
// that thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Date.h"
#include "core/Expected.h"
#include "core/Json.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "usage/UsageSnapshot.h"

namespace korvane {

class CodexLimits {
  public:
    CodexLimits() = delete;

    static constexpr double kDeadline = 12;  // seconds for the whole exchange
    static constexpr int kPollMilliseconds = 150;
    static constexpr size_t kReadSize = 8192;
    static constexpr size_t kMaxOutput = 1048576;

    // The Codex executables tried, in order; the first regular file we may execute is used.
    static const std::vector<std::string>& executables();

    struct Options {
        std::vector<std::string> executables = CodexLimits::executables();
        double deadline = kDeadline;
        double terminateGrace = 1.0;  // SIGTERM to SIGKILL
    };

    enum class Failure { start, write, cancelled };

    // One exchange. No snapshot for every failure of the reply (deadline, end of output, read
    // error, too much output, no result, no usable window); a failure when the child could not
    // start, a line could not be written, or `cancelled` was set before a write.
    static Expected<std::optional<UsageSnapshot>, Failure> request(
        const Options& options, const Clock& clock, const std::atomic<bool>& cancelled);

    // The "Codex" snapshot of an "account/rateLimits/read" result object, dated `now`.
    static std::optional<UsageSnapshot> parse(const Json& result, Date now);

    // A running `read`: cancelling or destroying it ends the exchange (within one poll) and
    // its completion never runs. Neither waits for the exchange: the thread is detached, lets go
    // of the caller's scheduler, clock and completion at once (it finishes on the system clock),
    // then terminates and reaps the child on its own.
    class Reading {
      public:
        Reading() = default;
        Reading(Reading&&) noexcept = default;
        Reading& operator=(Reading&& other) noexcept;
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        ~Reading();

        void cancel();

        struct Link;

      private:
        friend class CodexLimits;
        std::shared_ptr<Link> m_link;  // shared with the exchange's thread
    };

    using Completion = std::function<void(std::optional<UsageSnapshot>)>;
    // Runs `request` on a background thread; `done` runs on the main thread with the snapshot,
    // or nothing for any failure. `scheduler` and `clock` must outlive the reading (not the
    // thread).
    static Reading read(Scheduler& scheduler, const Clock& clock, Completion done, Options options);
    static Reading read(Scheduler& scheduler, const Clock& clock, Completion done) {
        return read(scheduler, clock, std::move(done), Options{});
    }
};

}  // namespace korvane
