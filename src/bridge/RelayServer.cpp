/*
 * Serves the socket with one thread that polls the listener, an eventfd and its open connections.
 * A complete request is decoded, admitted and posted to the main thread together with a reply
 * handle. Using the handle queues a job and signals the eventfd; the thread then writes the bytes,
 * waits for the acknowledgement if the client promised one, and posts the outcome back. The core
 * is shared by server, thread and handles, so a late reply finds it stopped instead of gone. The
 * server must join the thread before it closes the descriptors the thread borrows.
 */
#include "bridge/RelayServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <exception>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane {
namespace {

// Has one owner at a time, passed along by unique_ptr: the reading list, the reply handle's state,
// a queued job, then the replying list. Whoever drops it closes the socket.
struct Connection {
    explicit Connection(Fd descriptor) : fd(std::move(descriptor)) {}
    Fd fd;
    bool receipt = false;
    std::optional<double> deadline;  // steady end of the reply window
};

struct ReplyJob {
    std::unique_ptr<Connection> connection;  // none when the reply was already used
    std::string bytes;
    RelayReply::Completion completion;
};

// How long accepting pauses after the process ran out of descriptors, so a listener that
// stays readable does not spin the relay thread.
constexpr double kAcceptPause = 0.1;

}  // namespace

// The mutex guards `stopped`, `jobs` and the closing of `wake`. The relay thread uses `wake`
// without the lock, which holds because it is closed only after that thread was joined.
struct RelayServer::Core {
    Core(Scheduler& mainThread, const Clock& wallClock, RelayTimings limits, Fd wakeFd,
         Lifeline::Watch server)
        : scheduler(mainThread),
          clock(wallClock),
          timings(limits),
          wake(std::move(wakeFd)),
          serverAlive(std::move(server)) {}

    void complete(RelayReply::Completion completion, bool delivered) {
        if (!completion) return;
        scheduler.post([completion = std::move(completion), delivered] { completion(delivered); });
    }
    // Called with the mutex held, so `closeWake` cannot close the descriptor between the check of
    // `stopped` and this write. A write that fails because the counter is full loses nothing, as
    // the eventfd is then readable already.
    void signal() {
        uint64_t one = 1;
        while (::write(wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // Queues a reply for the relay thread; false once the thread has stopped.
    bool enqueue(ReplyJob& job) {
        // Checking and queuing under one lock means a job is either seen by the thread's last
        // `takeJobs` or refused. On refusal the job is not moved from, and the caller still has to
        // complete it.
        std::lock_guard lock(mutex);
        if (stopped) return false;
        jobs.push_back(std::move(job));
        signal();
        return true;
    }
    std::vector<ReplyJob> takeJobs(bool& stop) {
        std::lock_guard lock(mutex);
        stop = stopped;
        return std::exchange(jobs, {});
    }
    void stop() {
        std::lock_guard lock(mutex);
        stopped = true;
        signal();
    }
    // Once stopped nothing signals any more; reply handles that outlive the server keep the
    // core but need no descriptor.
    void closeWake() {
        std::lock_guard lock(mutex);
        wake.reset();
    }

    Scheduler& scheduler;
    const Clock& clock;
    const RelayTimings timings;
    Fd wake;                      // eventfd: replies queued or stop requested
    Lifeline::Watch serverAlive;  // ended once the server is gone: nothing more is handed on
    std::mutex mutex;
    bool stopped = false;
    std::vector<ReplyJob> jobs;
};

// Shared by the copies of one reply handle. If the last copy goes away unused, the connection is
// closed with it and the client reads an empty answer.
struct RelayReply::State {
    State(std::shared_ptr<RelayServer::Core> owner, std::unique_ptr<Connection> accepted)
        : core(std::move(owner)), connection(std::move(accepted)) {}
    std::shared_ptr<RelayServer::Core> core;
    std::mutex mutex;
    std::unique_ptr<Connection> connection;
};

void RelayReply::operator()(std::string bytes, Completion completion) const {
    ReplyJob job;
    {
        // The first call takes the connection. A later one, from whichever copy or thread, queues
        // a job without a connection, which completes with false.
        std::lock_guard lock(m_state->mutex);
        job.connection = std::move(m_state->connection);
    }
    job.bytes = std::move(bytes);
    job.completion = std::move(completion);
    if (m_state->core->enqueue(job)) return;
    // The socket is closed before the completion is posted, the same order as on the relay thread.
    job.connection.reset();
    m_state->core->complete(std::move(job.completion), false);
}

namespace {

// Everything the relay thread does. It owns the connections it is reading from or writing
// to; the listener and the wake descriptor are borrowed from the server, which joins this
// thread before closing them.
class RelayLoop {
  public:
    RelayLoop(std::shared_ptr<RelayServer::Core> core, int listener, RelayServer::Admit admit)
        : m_core(std::move(core)), m_listener(listener), m_admit(std::move(admit)) {}

    void run() {
        std::vector<pollfd> fds;
        for (;;) {
            double now = m_core->clock.steady();
            // The poll time-out is the nearest of all deadlines, including the end of an accept
            // pause; HUGE_VAL stands for none.
            double next = m_acceptPausedUntil > now ? m_acceptPausedUntil : HUGE_VAL;
            fds.clear();
            fds.push_back({m_core->wake.get(), POLLIN, 0});
            // poll ignores a negative descriptor, so a paused listener keeps its place and slots 0
            // and 1 stay fixed.
            fds.push_back({m_acceptPausedUntil > now ? -1 : m_listener, POLLIN, 0});
            for (Reading& r : m_reading) {
                r.slot = fds.size();
                fds.push_back({r.connection->fd.get(), POLLIN, 0});
                next = std::min(next, r.until);
            }
            for (Replying& w : m_replying) {
                w.slot = fds.size();
                short events = w.awaitingAck ? POLLIN : POLLOUT;
                fds.push_back({w.connection->fd.get(), events, 0});
                next = std::min(next, w.until);
            }
            int timeout = -1;
            // Rounded up so poll does not return just before the deadline and spin: 0.0123 s
            // becomes 13 ms.
            if (next != HUGE_VAL)
                timeout = static_cast<int>(std::ceil(std::max(0.0, next - now) * 1000));
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Deadlines first: bytes that came after one passed do not count.
            expire();
            for (auto it = m_reading.begin(); it != m_reading.end();) {
                // The iterator moves on first because the call may erase the current entry; other
                // entries of a std::list are unaffected.
                auto current = it++;
                // Any event counts, not just the requested one, so hang-ups and errors are noticed
                // by the read as well.
                if (current->slot < fds.size() && fds[current->slot].revents) readRequest(current);
            }
            for (auto it = m_replying.begin(); it != m_replying.end();) {
                auto current = it++;
                if (current->slot < fds.size() && fds[current->slot].revents) writeReply(current);
            }
            // New replies and new connections are added only after both lists were walked, since
            // they have no slot in this round's `fds`.
            if (fds[0].revents && !takeJobs()) break;
            if (fds[1].revents) acceptAll();
        }
        shutdown();
    }

  private:
    static constexpr size_t kNoSlot = static_cast<size_t>(-1);

    struct Reading {
        std::unique_ptr<Connection> connection;
        double until = 0;
        MessageReader reader{MessageReader::Stop::atNewline};
        size_t slot = kNoSlot;
    };
    struct Replying {
        std::unique_ptr<Connection> connection;
        std::string bytes;
        size_t sent = 0;
        bool awaitingAck = false;
        double until = 0;
        RelayReply::Completion completion;
        size_t slot = kNoSlot;
    };

    // Takes connections until the queue is empty. An interrupted call or a client that already
    // left is skipped; other errors pause accepting for 0.1 s while the existing connections go
    // on.
    void acceptAll() {
        for (;;) {
            int raw = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (raw < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    m_acceptPausedUntil = m_core->clock.steady() + kAcceptPause;
                return;
            }
            Fd fd(raw);
            // A peer of another user is closed before a byte is read.
            if (!peerIsSameUser(fd.get())) continue;
            Reading reading;
            reading.connection = std::make_unique<Connection>(std::move(fd));
            // Set once for the whole request and not renewed as bytes arrive, so a slow sender
            // cannot hold the connection open longer.
            reading.until = m_core->clock.steady() + m_core->timings.request;
            m_reading.push_back(std::move(reading));
        }
    }

    void readRequest(std::list<Reading>::iterator it) {
        MessageReader::Status status = it->reader.receive(it->connection->fd.get());
        if (status == MessageReader::Status::pending) return;
        // Taken out of the list before anything else happens. If the read failed, the connection
        // closes as `reading` goes out of scope.
        Reading reading = std::move(*it);
        m_reading.erase(it);
        if (status == MessageReader::Status::complete) admit(std::move(reading));
    }

    // Owns the connection until a reply state takes it over, so each early return closes it and
    // the client gets no answer.
    void admit(Reading reading) {
        std::optional<RelayEnvelope> envelope = decodeEnvelope(reading.reader.take());
        if (!envelope) return;
        bool receipt = envelope->receipt.value_or(false);
        std::optional<RelayServer::Admission> admission;
        // An exception that left the thread's function would end the process.
        try {
            admission = m_admit(std::move(*envelope));
        } catch (const std::exception&) {
            return;
        }
        if (!admission || !admission->handOff) return;
        Connection& connection = *reading.connection;
        connection.receipt = receipt;
        if (admission->created) {
            // The window opened at a wall-clock moment; it is kept on the steady clock.
            double left = *admission->created + m_core->timings.replyWindow - m_core->clock.now();
            // With a window of 45 s, a request created at 100 and admitted at 102 has 43 s left.
            // Later changes to the wall clock no longer move the deadline.
            connection.deadline = m_core->clock.steady() + left;
        }
        // `receipt` and `deadline` must be set before this point, because the connection now
        // belongs to the reply handle. The thread stops polling it until a reply is queued.
        auto state = std::make_shared<RelayReply::State>(m_core, std::move(reading.connection));
        m_core->serverAlive.post(
            m_core->scheduler,
            [state, handOff = std::move(admission->handOff)] { handOff(RelayReply(state)); });
    }

    bool takeJobs() {
        // Reading resets the counter and must come before the jobs are taken. In the other order,
        // a job queued in between would have its signal wiped and could wait unseen.
        uint64_t count;
        while (::read(m_core->wake.get(), &count, sizeof count) < 0 && errno == EINTR) {
        }
        bool stop = false;
        std::vector<ReplyJob> jobs = m_core->takeJobs(stop);
        for (ReplyJob& job : jobs) {
            if (stop) {
                job.connection.reset();
                m_core->complete(std::move(job.completion), false);
            } else {
                beginReply(std::move(job));
            }
        }
        return !stop;
    }

    void beginReply(ReplyJob job) {
        Connection* connection = job.connection.get();
        // An empty reply is a valid way to give no answer: the connection closes and the
        // completion gets false, as for a used handle, an oversized reply or a missing or passed
        // deadline.
        bool write = connection && !job.bytes.empty() && job.bytes.size() < kRelayMessageLimit &&
                     connection->deadline && m_core->clock.steady() < *connection->deadline;
        if (!write) {
            job.connection.reset();
            m_core->complete(std::move(job.completion), false);
            return;
        }
        Replying replying;
        replying.bytes = std::move(job.bytes);
        if (connection->receipt) replying.bytes += kRelayTerminator;
        replying.connection = std::move(job.connection);
        replying.completion = std::move(job.completion);
        replying.until = m_core->clock.steady() + m_core->timings.send;
        m_replying.push_back(std::move(replying));
        // Tries at once instead of waiting for another poll round. This may already finish and
        // erase the entry.
        writeReply(std::prev(m_replying.end()));
    }

    // Works in two phases: send the bytes, over several rounds if the socket is full, then wait
    // for the acknowledgement. After `finish` the iterator is invalid, hence the immediate
    // returns.
    void writeReply(std::list<Replying>::iterator it) {
        int fd = it->connection->fd.get();
        if (it->awaitingAck) {
            if (m_core->clock.steady() >= it->until) return finish(it, false);  // too late
            char byte = 0;
            ssize_t n;
            do {
                n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            } while (n < 0 && errno == EINTR);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // A return of 0 means the client closed without acknowledging, and any other byte
            // counts as failure too.
            return finish(it, n == 1 && byte == kRelayAcknowledgement);
        }
        while (it->sent < it->bytes.size()) {
            // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE. `sent`
            // remembers the position: after 6000 of 10000 bytes, the next round sends the
            // remaining 4000.
            ssize_t n = ::send(fd, it->bytes.data() + it->sent, it->bytes.size() - it->sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                return finish(it, false);
            }
            it->sent += static_cast<size_t>(n);
        }
        // Without a promised acknowledgement nothing shows that the reply arrived, so even a fully
        // written one reports false.
        if (!it->connection->receipt) return finish(it, false);
        // The wait starts before the client can see the reply's end.
        it->awaitingAck = true;
        it->until = m_core->clock.steady() + m_core->timings.acknowledgement;
        // Ends the stream for the client, which reads to the end, while the receiving side stays
        // open for its byte.
        if (::shutdown(fd, SHUT_WR) != 0) return finish(it, false);
        it->bytes = std::string();
        // The acknowledgement may already be here.
        writeReply(it);
    }

    // Closes the connection, then reports to the main thread.
    void finish(std::list<Replying>::iterator it, bool delivered) {
        // Moved out first, since erasing destroys the entry that holds it.
        RelayReply::Completion completion = std::move(it->completion);
        m_replying.erase(it);
        m_core->complete(std::move(completion), delivered);
    }

    void expire() {
        double now = m_core->clock.steady();
        for (auto it = m_reading.begin(); it != m_reading.end();) {
            if (it->until <= now)
                it = m_reading.erase(it);
            else
                ++it;
        }
        // Covers the sending limit and the wait for the acknowledgement, as both are kept in
        // `until`.
        for (auto it = m_replying.begin(); it != m_replying.end();) {
            auto current = it++;
            if (current->until <= now) finish(current, false);
        }
    }

    // Connections still being read are closed; every reply still owed completes false.
    void shutdown() {
        m_reading.clear();
        while (!m_replying.empty())
            finish(m_replying.begin(), false);
        // Stopping comes before the last `takeJobs`. When poll failed, nobody has asked for a stop
        // yet, and a reply queued after that call would never be completed.
        m_core->stop();
        bool stop = false;
        for (ReplyJob& job : m_core->takeJobs(stop)) {
            job.connection.reset();
            m_core->complete(std::move(job.completion), false);
        }
    }

    std::shared_ptr<RelayServer::Core> m_core;
    int m_listener;
    RelayServer::Admit m_admit;
    std::list<Reading> m_reading;
    std::list<Replying> m_replying;
    double m_acceptPausedUntil = 0;
};

// Device and inode together identify a file; the path alone may name a newer one by now.
bool sameFile(const struct stat& a, dev_t device, ino_t inode) {
    return a.st_dev == device && a.st_ino == inode;
}

}  // namespace

RelayServer::RelayServer(std::string path, Scheduler& mainThread, const Clock& clock,
                         RelayTimings timings)
    : m_path(std::move(path)), m_scheduler(mainThread), m_clock(clock), m_timings(timings) {}

// Ending the lifeline first keeps hand-offs that are already posted from reaching the handler. The
// stop signal wakes the thread out of poll, and only after the join can the wake descriptor and
// the listener be closed.
RelayServer::~RelayServer() {
    m_lifeline.end();
    if (m_core) m_core->stop();
    if (m_thread.joinable()) m_thread.join();
    if (m_core) m_core->closeWake();
    teardown();
}

void RelayServer::teardown() {
    // Only the socket file this server bound is removed, never one that replaced it.
    if (m_created) {
        struct stat st {};
        if (::lstat(m_path.c_str(), &st) == 0 && sameFile(st, m_device, m_inode))
            ::unlink(m_path.c_str());
        m_created = false;
    }
    m_listener.reset();
    // Released after the socket file is gone, so another instance cannot take over the path while
    // this one is still removing it.
    m_lock.reset();
    m_core.reset();
}

// Until the bind, a failure just lets the local descriptors close. Once `m_created` is set,
// failures go through `teardown`, which also removes the socket file.
bool RelayServer::start(Admit admit) {
    if (m_thread.joinable() || !admit) return false;
    std::optional<RelayAddress> address = relayAddress(m_path);
    if (!address) return false;

    // The lock keeps two instances from both taking over the path.
    std::string lockPath = m_path + ".lock";
    int rawLock;
    do {
        // O_NOFOLLOW refuses a symbolic link, and the checks below accept only a regular file of
        // this user. O_CLOEXEC keeps a program started later from inheriting the descriptor and
        // with it the lock.
        rawLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (rawLock < 0 && errno == EINTR);
    Fd lock(rawLock);
    struct stat lockStat {};
    if (!lock || ::fstat(lock.get(), &lockStat) != 0 || !S_ISREG(lockStat.st_mode) ||
        lockStat.st_uid != getuid())
        return false;
    int locked;
    do {
        // Does not wait: if another instance holds the lock, the start fails at once.
        locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return false;

    Fd listener = relaySocket(Blocking::no);
    if (!listener) return false;

    struct stat existing {};
    if (::lstat(m_path.c_str(), &existing) == 0) {
        // Something of another user, or anything but a socket, is left in place and the start
        // fails.
        if (existing.st_uid != getuid() || !S_ISSOCK(existing.st_mode)) return false;
        // Non-blocking, so a live server with a full backlog gives an error other than
        // ECONNREFUSED instead of making the start wait.
        Fd probe = relaySocket(Blocking::no);
        if (!probe) return false;
        int connected;
        do {
            connected = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address->address),
                                  address->length);
        } while (connected != 0 && errno == EINTR);
        // Only a refused connection proves the file stale; a live or busy server keeps it.
        if (connected == 0 || errno != ECONNREFUSED) return false;
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) return false;
    }

    // The socket's own mode is set first, so the file never exists with a wider one.
    if (::fchmod(listener.get(), 0600) != 0) return false;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address->address),
               address->length) != 0)
        return false;
    // The identity of the new file is recorded so that `teardown` can recognise it.
    struct stat bound {};
    if (::lstat(m_path.c_str(), &bound) != 0) {
        ::unlink(m_path.c_str());
        return false;
    }
    m_created = true;
    m_device = bound.st_dev;
    m_inode = bound.st_ino;
    m_lock = std::move(lock);
    m_listener = std::move(listener);

    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // bind reduces the mode by the umask, so it is set again exactly. Clients can connect only
    // after listen, when the mode is final.
    if (::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_listener.get(), kRelayBacklog) != 0 ||
        !wake) {
        teardown();
        return false;
    }
    m_core = std::make_shared<Core>(m_scheduler, m_clock, m_timings, std::move(wake),
                                    m_lifeline.watch());
    try {
        // The loop holds its own share of the core but borrows the listener as a plain number, so
        // `m_listener` must stay open until the join.
        m_thread = std::thread([loop = RelayLoop(m_core, m_listener.get(),
                                                 std::move(admit))]() mutable { loop.run(); });
    } catch (const std::exception&) {
        teardown();
        return false;
    }
    return true;
}

}  // namespace korvane
