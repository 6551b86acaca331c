/*
 * Starts a local executable as a child process, exchanges newline-separated JSON with it over
 * pipes, and turns the answer into a usage snapshot. read() runs request() on a detached thread;
 * request() performs the handshake through Replies and hands the second result to parse(). Thread
 * and Reading share a Link, which serves as the thread's clock and carries the answer back through
 * the scheduler. Cancelling releases that link, so the thread can run on after its Reading is gone
 * without touching the caller's objects.
 */
#include "usage/CodexLimits.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Paths.h"
#include "platform/Subprocess.h"

namespace korvane {

namespace {

constexpr std::string_view kInitialize =
    R"({"method":"initialize","id":1,"params":{"clientInfo":{"name":"korvane","version":"0.7.1"}}})";
constexpr std::string_view kInitialized = R"({"method":"initialized","params":{}})";
constexpr std::string_view kReadLimits = R"({"id":2,"method":"account/rateLimits/read"})";

constexpr double kMaxResetsAt = 1e11;
constexpr int64_t kMaxWindowMinutes = 525600;

// Takes the first usable path in list order. Relative paths are skipped, so the result does not
// depend on the working directory.
std::optional<std::string> findExecutable(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        struct stat st {};
        if (path.empty() || path[0] != '/') continue;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) continue;
        return path;
    }
    return std::nullopt;
}

// The reply side of the exchange: lines from the child's output, shared by both replies.
class Replies {
  public:
    Replies(int fd, double deadline, const Clock& clock, const std::atomic<bool>& cancelled)
        : m_fd(fd), m_deadline(deadline), m_clock(clock), m_cancelled(cancelled) {}

    // The "result" object of the reply to `id`; nothing on any failure.
    std::optional<Json> reply(int64_t id) {
        while (!m_cancelled.load() && m_clock.steady() < m_deadline) {
            // Works through the complete lines already buffered before reading more; an unfinished
            // line stays in m_pending until its newline arrives.
            for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                std::optional<Json> message = parseJson(line);
                if (!message || !message->is_object()) continue;
                // Notifications have no id and replies to other requests carry a different one;
                // both are passed over.
                if (jsonInteger(*message, "id") != id) continue;
                if (jsonMember(*message, "method")) continue;  // a request of the server's own
                const Json* result = jsonMember(*message, "result");
                if (result && result->is_object()) return *result;
                // A matching reply without an object as its result, such as an error reply, ends
                // the wait at once.
                return std::nullopt;
            }
            if (!readMore()) return std::nullopt;
        }
        return std::nullopt;
    }

  private:
    // False when the exchange has to end.
    bool readMore() {
        double left = m_deadline - m_clock.steady();
        // Rounding up keeps a remainder of 0.4 ms from becoming a zero wait that spins; the upper
        // bound makes the loop in reply() look at the cancel flag regularly.
        int wait = static_cast<int>(
            std::clamp(std::ceil(left * 1000.0), 0.0, double(CodexLimits::kPollMilliseconds)));
        struct pollfd entry {
            m_fd, POLLIN, 0
        };
        int ready = poll(&entry, 1, wait);
        if (ready < 0) return errno == EINTR;
        // A timeout is no failure: reply() checks the deadline and the cancel flag before polling
        // again.
        if (ready == 0) return true;
        char buffer[CodexLimits::kReadSize];
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0) return false;
        // Counts across both replies, skipped lines included, so a child that keeps talking ends
        // the exchange once it passes kMaxOutput.
        m_total += static_cast<size_t>(n);
        if (m_total > CodexLimits::kMaxOutput) return false;
        m_pending.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int m_fd;
    double m_deadline;
    const Clock& m_clock;
    const std::atomic<bool>& m_cancelled;
    std::string m_pending;
    size_t m_total = 0;
};

std::optional<WindowLimit> window(const Json* value, double nowUnix) {
    if (!value || !value->is_object()) return std::nullopt;
    const Json* usedValue = jsonMember(*value, "usedPercent");
    const Json* minutesValue = jsonMember(*value, "windowDurationMins");
    const Json* resetValue = jsonMember(*value, "resetsAt");
    std::optional<double> used = usedValue ? jsonNumber(*usedValue) : std::nullopt;
    std::optional<int64_t> minutes = minutesValue ? jsonInteger(*minutesValue) : std::nullopt;
    std::optional<double> reset = resetValue ? jsonNumber(*resetValue) : std::nullopt;
    if (!used || !(*used >= 0 && *used <= 100)) return std::nullopt;
    if (!minutes || *minutes < 1 || *minutes > kMaxWindowMinutes) return std::nullopt;
    // A reset at or before now belongs to a window already over. The negated comparisons also
    // refuse NaN.
    if (!reset || !(*reset < kMaxResetsAt) || !(*reset > nowUnix)) return std::nullopt;
    return WindowLimit{*minutes, *used, dateFromUnix(*reset)};
}

}  // namespace

const std::vector<std::string>& CodexLimits::executables() {
    static const std::vector<std::string> list = paths::codexExecutables(paths::homeDirectory());
    return list;
}

Expected<std::optional<UsageSnapshot>, CodexLimits::Failure> CodexLimits::request(
    const Options& options, const Clock& clock, const std::atomic<bool>& cancelled) {
    using Result = Expected<std::optional<UsageSnapshot>, Failure>;
    // Being cancelled before the start, or finding no executable, gives an empty result and not a
    // failure.
    if (cancelled.load()) return Result(std::nullopt);
    std::optional<std::string> path = findExecutable(options.executables);
    if (!path) return Result(std::nullopt);

    auto child = Subprocess::start(*path, {"app-server", "--listen", "stdio://"}, "/", clock);
    if (!child) return fail(Failure::start);
    // From here every way out closes both pipes and terminates and reaps the child.
    struct Ending {
        Subprocess& child;
        double grace;
        ~Ending() {
            child.closeInput();
            child.closeOutput();
            child.terminate(grace);
        }
    } ending{*child, options.terminateGrace};

    // The time limit covers both replies together and starts once the child has been started.
    double deadline = clock.steady() + options.deadline;
    // poll() may report data that read() then does not find; without O_NONBLOCK that read could
    // block past the deadline or a cancel.
    int flags = fcntl(child->output(), F_GETFL);
    if (flags < 0 || fcntl(child->output(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return Result(std::nullopt);
    }

    auto send = [&](std::string_view line) -> std::optional<Failure> {
        if (cancelled.load()) return Failure::cancelled;
        std::string bytes(line);
        bytes += '\n';
        if (!child->write(bytes)) return Failure::write;
        return std::nullopt;
    };

    // One instance serves both replies: bytes that arrive behind the first one stay in its buffer
    // and would be lost with a new instance.
    Replies replies(child->output(), deadline, clock, cancelled);
    if (auto failure = send(kInitialize)) return fail(*failure);
    if (!replies.reply(1)) return Result(std::nullopt);
    if (auto failure = send(kInitialized)) return fail(*failure);
    if (auto failure = send(kReadLimits)) return fail(*failure);
    std::optional<Json> result = replies.reply(2);
    if (!result) return Result(std::nullopt);
    return Result(parse(*result, clock.now()));
}

std::optional<UsageSnapshot> CodexLimits::parse(const Json& result, Date now) {
    const Json* limits = nullptr;
    const Json* byId = jsonMember(result, "rateLimitsByLimitId");
    // The entry under "codex" wins over the general "rateLimits", which is used only when that
    // entry is missing. An entry that is there but is not an object gives no snapshot, with no
    // second try.
    if (byId && byId->is_object()) limits = jsonMember(*byId, "codex");
    if (!limits) limits = jsonMember(result, "rateLimits");
    if (!limits || !limits->is_object()) return std::nullopt;

    if (const Json* limitId = jsonMember(*limits, "limitId")) {
        if (!limitId->is_null() && jsonString(*limitId) != std::optional<std::string>("codex")) {
            return std::nullopt;
        }
    }

    UsageSnapshot snapshot;
    snapshot.source = "Codex";
    snapshot.date = now;
    double nowUnix = unixFromDate(now);
    for (const char* key : {"primary", "secondary"}) {
        std::optional<WindowLimit> taken = window(jsonMember(*limits, key), nowUnix);
        if (!taken) continue;
        // Windows are told apart by length: if both report 300 minutes, the primary one is kept.
        bool sameLength =
            std::any_of(snapshot.quota.begin(), snapshot.quota.end(),
                        [&](const WindowLimit& w) { return w.minutes == taken->minutes; });
        if (!sameLength) snapshot.quota.push_back(*taken);
    }
    if (snapshot.quota.empty()) return std::nullopt;
    return snapshot;
}

// What the reading and its detached thread share. The thread reaches the caller's clock,
// scheduler and completion only through it, under its lock; `release` cuts it off from them,
// after which it reads the system clock and posts nothing.
struct CodexLimits::Reading::Link final : public Clock {
    Link(Scheduler& mainThread, const Clock& callerClock, Completion completion)
        : scheduler(&mainThread), clock(&callerClock), done(std::move(completion)) {}

    Date now() const override {
        // The lock is held across the call into the caller's clock, so release() waits for it to
        // finish and the clock cannot go away midway.
        std::lock_guard lock(mutex);
        return clock ? clock->now() : system.now();
    }
    double steady() const override {
        std::lock_guard lock(mutex);
        return clock ? clock->steady() : system.steady();
    }
    // Posts the answer unless the reading was cancelled or went away.
    void answer(std::optional<UsageSnapshot> snapshot) {
        std::lock_guard lock(mutex);
        if (!scheduler) return;
        // Checked again on the main thread: a cancel there may come after this post.
        scheduler->post([weak = std::weak_ptr<Link>(self), snapshot = std::move(snapshot)] {
            // The post holds no ownership: once the reading and the thread have both let go of the
            // link, nothing is delivered.
            auto link = weak.lock();
            if (!link) return;
            Completion completion;
            {
                std::lock_guard inner(link->mutex);
                if (!link->scheduler) return;
                // Copied so that it can be called outside the lock: a completion that cancels its
                // own reading enters release(), which would block on this mutex.
                completion = link->done;
            }
            completion(snapshot);
        });
    }
    // Called on the owner's thread; the completion is destroyed there too.
    void release() {
        // Declared outside the locked block, so the completion's captures are destroyed after the
        // mutex is free.
        Completion dropped;
        {
            std::lock_guard lock(mutex);
            cancelled.store(true);
            scheduler = nullptr;
            clock = nullptr;
            dropped = std::move(done);
        }
    }

    mutable std::mutex mutex;
    Scheduler* scheduler;
    const Clock* clock;
    Completion done;
    SystemClock system;
    std::atomic<bool> cancelled{false};
    // Weak, since a shared pointer to itself would keep the link alive for ever.
    std::weak_ptr<Link> self;
};

CodexLimits::Reading& CodexLimits::Reading::operator=(Reading&& other) noexcept {
    if (this != &other) {
        // The old reading is cancelled first; otherwise its thread would go on using the caller's
        // objects with no handle left to stop it.
        cancel();
        m_link = std::move(other.m_link);
    }
    return *this;
}

CodexLimits::Reading::~Reading() {
    cancel();
}

void CodexLimits::Reading::cancel() {
    if (m_link) m_link->release();
}

CodexLimits::Reading CodexLimits::read(Scheduler& scheduler, const Clock& clock, Completion done,
                                       Options options) {
    Reading reading;
    auto link = std::make_shared<Reading::Link>(scheduler, clock, std::move(done));
    link->self = link;
    reading.m_link = link;
    try {
        // The thread holds its own share of the link, so dropping the reading neither waits for
        // the thread nor leaves it with dangling references.
        std::thread([link, options = std::move(options)] {
            auto result = request(options, *link, link->cancelled);
            link->answer(result ? std::move(*result) : std::nullopt);
        }).detach();
    } catch (const std::system_error&) {  // no thread to be had: no snapshot either
        link->answer(std::nullopt);
    }
    return reading;
}

}  // namespace korvane
