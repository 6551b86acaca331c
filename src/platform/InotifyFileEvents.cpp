#include "platform/InotifyFileEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <unordered_set>

namespace korvane {
namespace {

// No IN_CLOSE_WRITE: a write already shows as IN_MODIFY, while a close after a read-write
// open without writing (SQLite opens its WAL that way even for read-only connections) must
// not look like a change. Reads, opens and read-only closes are never asked for.
constexpr uint32_t kEntriesMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
constexpr uint32_t kAppearanceMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

bool kindOf(uint32_t mask, FileEvents::Kind& kind) {
    using Kind = FileEvents::Kind;
    if (mask & IN_Q_OVERFLOW)
        kind = Kind::overflow;
    else if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
        kind = Kind::gone;
    else if (mask & (IN_CREATE | IN_MOVED_TO))
        kind = Kind::created;
    else if (mask & (IN_DELETE | IN_MOVED_FROM))
        kind = Kind::removed;
    else if (mask & IN_MODIFY)
        kind = Kind::modified;
    else if (mask & IN_ATTRIB)
        kind = Kind::attributes;
    else
        return false;
    return true;
}

}  // namespace

struct InotifyFileEvents::Shared {
    explicit Shared(size_t max) : maxPending(max) {}

    const size_t maxPending;
    std::mutex mutex;
    std::vector<Event> pending;
    std::unordered_set<std::string> folded;  // modified/attributes events already pending
    bool queued = false;                     // a delivery is posted and has not run yet
    bool overflowed = false;                 // pending holds only the overflow event
    Sink sink;                               // main thread only

    // Adds events to the pending batch; true when a delivery must be posted.
    bool add(std::vector<Event>& events) {
        std::lock_guard lock(mutex);
        for (auto& event : events) {
            if (overflowed) break;
            if (event.kind == Kind::overflow || pending.size() >= maxPending) {
                pending.clear();
                folded.clear();
                pending.push_back(Event{-1, Kind::overflow, false, {}});
                overflowed = true;
                break;
            }
            if (event.kind == Kind::modified || event.kind == Kind::attributes) {
                std::string key = std::to_string(event.watch);
                key += static_cast<char>(event.kind);
                key += event.name;
                if (!folded.insert(std::move(key)).second) continue;
            }
            pending.push_back(std::move(event));
        }
        if (queued || pending.empty()) return false;
        queued = true;
        return true;
    }

    std::vector<Event> take() {
        std::lock_guard lock(mutex);
        std::vector<Event> batch;
        batch.swap(pending);
        folded.clear();
        overflowed = false;
        queued = false;
        return batch;
    }
};

std::unique_ptr<InotifyFileEvents> InotifyFileEvents::open(Scheduler& scheduler,
                                                           size_t maxPending) {
    Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    Fd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!inotify || !stop) return nullptr;
    try {
        return std::unique_ptr<InotifyFileEvents>(new InotifyFileEvents(
            scheduler, std::move(inotify), std::move(stop), std::max<size_t>(maxPending, 1)));
    } catch (const std::system_error&) {
        return nullptr;  // the reader thread could not be started
    }
}

InotifyFileEvents::InotifyFileEvents(Scheduler& scheduler, Fd inotify, Fd stop, size_t maxPending)
    : m_scheduler(scheduler),
      m_inotify(std::move(inotify)),
      m_stop(std::move(stop)),
      m_shared(std::make_shared<Shared>(maxPending)),
      m_reader([this] { readLoop(); }) {}

InotifyFileEvents::~InotifyFileEvents() {
    uint64_t one = 1;
    while (::write(m_stop.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_reader.join();
}

void InotifyFileEvents::setSink(Sink sink) {
    m_shared->sink = std::move(sink);
}

Expected<FileEvents::WatchId, FileEvents::WatchFailure> InotifyFileEvents::watch(
    const std::string& folder, Scope scope, Links links) {
    uint32_t mask = (scope == Scope::entries ? kEntriesMask : kAppearanceMask) | IN_ONLYDIR |
                    IN_MASK_ADD | (links == Links::refuse ? IN_DONT_FOLLOW : 0);
    int watch = ::inotify_add_watch(m_inotify.get(), folder.c_str(), mask);
    if (watch >= 0) return watch;
    bool vanished = errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
    return fail(vanished ? WatchFailure::vanished : WatchFailure::failed);
}

void InotifyFileEvents::unwatch(WatchId watch) {
    // Fails harmlessly for a watch the kernel already dropped.
    ::inotify_rm_watch(m_inotify.get(), watch);
}

void InotifyFileEvents::readLoop() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
    for (;;) {
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if ((fds[0].revents & POLLIN) && !read(buffer, sizeof buffer)) break;
    }
    // The descriptor failed: whatever happens from now on is lost.
    std::vector<Event> lost{Event{-1, Kind::overflow, false, {}}};
    if (m_shared->add(lost)) postDelivery();
}

bool InotifyFileEvents::read(char* buffer, size_t size) {
    ssize_t length;
    do {
        length = ::read(m_inotify.get(), buffer, size);
    } while (length < 0 && errno == EINTR);
    if (length < 0) return errno == EAGAIN;  // EAGAIN: nothing left after all
    if (length == 0) return true;

    std::vector<Event> events;
    for (char* at = buffer; at < buffer + length;) {
        const auto* raw = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + raw->len;
        Kind kind;
        if (!kindOf(raw->mask, kind)) continue;
        Event event{raw->wd, kind, (raw->mask & IN_ISDIR) != 0, {}};
        if (kind != Kind::gone && kind != Kind::overflow && raw->len > 0) event.name = raw->name;
        events.push_back(std::move(event));
    }
    if (!events.empty() && m_shared->add(events)) postDelivery();
    return true;
}

void InotifyFileEvents::postDelivery() {
    std::weak_ptr<Shared> weak = m_shared;
    m_scheduler.post([weak] {
        auto shared = weak.lock();
        if (!shared) return;
        auto batch = shared->take();
        // A copy: the sink may replace itself (its owner may go away inside it).
        if (Sink sink = shared->sink; sink && !batch.empty()) sink(std::move(batch));
    });
}

}  // namespace korvane
