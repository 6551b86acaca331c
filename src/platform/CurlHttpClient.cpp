/*
 * Runs HTTPS GET exchanges on one worker thread. get() queues a request under the mutex and wakes
 * the curl multi handle; run() empties the queue, builds a Transfer for each request, drives curl
 * and turns each finished or idle exchange into an HttpResult. complete() posts that result to the
 * scheduler through the lifeline. The destructor ends the lifeline, stops and joins the thread,
 * and only then touches the remaining transfers.
 */
#include "platform/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <list>
#include <string_view>
#include <system_error>

#include "platform/Lifeline.h"

namespace korvane {

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Rounds up so a wait does not end before its deadline: 1.2345 s becomes 1235. The floor of 1
// matters because curl's timeout options take 0 as "no limit" or "use the default".
long milliseconds(double seconds) {
    return static_cast<long>(std::max(1.0, std::ceil(seconds * 1000.0)));
}

// The stored result answers later calls too, so a failed setup is not tried again in this process.
bool globalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// A line break in a header would let a value smuggle in headers of its own.
bool isHeaderText(const std::string& text) {
    // The explicit length keeps the NUL in the search set; as a plain literal the set would end
    // before it. A NUL in a header would cut the line short at c_str().
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool isHttps(const std::string& url) {
    static constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

// One exchange on the network thread.
struct Transfer {
    Easy easy;
    // curl keeps a pointer to this list instead of copying it, so it must live as long as the
    // transfer.
    HeaderList headers;
    HttpClient::Completion done;
    std::string body;
    size_t maxBody = 0;
    bool overLimit = false;
    double lastData = 0;  // steady time of the last byte received (or of the start)
    double idleTimeout = 0;
    const Clock* clock = nullptr;
};

// Runs on the network thread inside curl_multi_perform. Returning anything but the number of bytes
// offered makes curl end the transfer with CURLE_WRITE_ERROR, which is how the size limit stops a
// download.
size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    size_t bytes = size * count;
    transfer->lastData = transfer->clock->steady();
    // With maxBody 10 and 8 bytes held, room is 3: a chunk of 3 is taken whole, while a chunk of 5
    // adds 3 bytes and ends the transfer with 11 held.
    size_t room = transfer->maxBody + 1 - transfer->body.size();
    if (bytes > room) {
        // One byte past the limit tells the caller the body is too long; stop reading there.
        transfer->body.append(data, room);
        transfer->overLimit = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// Headers count as activity for the idle limit but are not kept. The full size must be returned or
// curl aborts the transfer.
size_t onHeader(char*, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->lastData = transfer->clock->steady();
    return size * count;
}

}  // namespace

HttpFailure CurlHttpClient::failureFor(int curlCode, long osErrno, InterfaceUp interfaceUp) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            // A failed lookup alone cannot tell a missing network from a bad name, so the
            // interface state decides.
            return interfaceUp == InterfaceUp::no ? HttpFailure::notConnected : HttpFailure::other;
        case CURLE_COULDNT_CONNECT:
            // These two errors already say that the network is missing, whatever the interfaces
            // report.
            if (osErrno == ENETUNREACH || osErrno == ENETDOWN) return HttpFailure::notConnected;
            return interfaceUp == InterfaceUp::no ? HttpFailure::notConnected : HttpFailure::other;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return HttpFailure::connectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:  // an HTTP/0.9 answer, refused; the scheme is checked
                                          // earlier
        case CURLE_BAD_CONTENT_ENCODING:
            return HttpFailure::badServerResponse;
        case CURLE_PEER_FAILED_VERIFICATION:
            return HttpFailure::untrusted;
        default:
            return HttpFailure::other;
    }
}

namespace {

// The codes for which failureFor() consults interfaceUp. The network is probed for these alone, so
// a new case there that reads interfaceUp must be added here too.
bool lookupOrConnect(CURLcode code) {
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
           code == CURLE_COULDNT_CONNECT;
}

}  // namespace

struct CurlHttpClient::Network {
    Multi multi;
    // curl holds raw pointers to these elements, so they must not move; a list keeps each in place
    // while others come and go.
    std::list<Transfer> transfers;
    Lifeline lifeline;
};

std::unique_ptr<CurlHttpClient> CurlHttpClient::create(Scheduler& scheduler, const Clock& clock,
                                                       Options options) {
    if (!globalInit()) return nullptr;
    auto network = std::make_unique<Network>();
    network->multi.reset(curl_multi_init());
    if (!network->multi) return nullptr;
    try {
        // The constructor is private, which rules out make_unique.
        return std::unique_ptr<CurlHttpClient>(
            new CurlHttpClient(scheduler, clock, std::move(options), std::move(network)));
    } catch (const std::system_error&) {  // no thread to be had
        return nullptr;
    }
}

CurlHttpClient::CurlHttpClient(Scheduler& scheduler, const Clock& clock, Options options,
                               std::unique_ptr<Network> network)
    : m_scheduler(scheduler),
      m_clock(clock),
      m_options(std::move(options)),
      m_network(std::move(network)) {
    // Started last, because run() uses the other members at once.
    m_thread = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
    m_network->lifeline.end();  // completions already posted are dropped too
    // The flag must be set before the wakeup, so that the loop sees it when the poll returns.
    m_stopping.store(true);
    curl_multi_wakeup(m_network->multi.get());
    m_thread.join();
    // With the thread joined, the multi handle may be used from here. Each easy handle has to
    // leave it before being cleaned up.
    for (Transfer& transfer : m_network->transfers) {
        curl_multi_remove_handle(m_network->multi.get(), transfer.easy.get());
    }
    m_network->transfers.clear();
}

void CurlHttpClient::get(HttpRequest request, Completion done) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(Pending{std::move(request), std::move(done)});
    }
    // curl allows this multi call from another thread. A wakeup sent between two polls makes the
    // next one return at once, so a new request does not sit out the wait.
    curl_multi_wakeup(m_network->multi.get());
}

// The watch ties the posted callback to the lifeline, which is how ending the lifeline cancels it.
void CurlHttpClient::complete(Completion done, HttpResult result) {
    m_network->lifeline.watch().post(
        m_scheduler, [done = std::move(done), result = std::move(result)] { done(result); });
}

void CurlHttpClient::run() {
    CURLM* multi = m_network->multi.get();
    auto& transfers = m_network->transfers;

    auto start = [&](Pending pending) {
        if (!isHttps(pending.request.url)) {
            complete(std::move(pending.done), fail(HttpFailure::other));
            return;
        }
        // The Transfer enters the list before curl is set up, because the callbacks and
        // CURLOPT_PRIVATE receive its final address.
        Transfer& t = transfers.emplace_back();
        t.easy.reset(curl_easy_init());
        t.done = std::move(pending.done);
        t.maxBody = pending.request.maxBody;
        t.idleTimeout = m_options.idleTimeout;
        t.clock = &m_clock;
        t.lastData = m_clock.steady();
        // Once this turns false the remaining setup steps are skipped, and the single check at the
        // end fails the request.
        bool ok = static_cast<bool>(t.easy);
        for (const auto& [name, value] : pending.request.headers) {
            ok = ok && isHeaderText(name) && isHeaderText(value);
            if (!ok) break;
            std::string line = name + ": " + value;
            // Append returns the head of the list, or null with the old list intact. Ownership is
            // released only on success, and before reset(), which would otherwise free nodes the
            // new head still uses.
            curl_slist* grown = curl_slist_append(t.headers.get(), line.c_str());
            if (grown) {
                t.headers.release();
                t.headers.reset(grown);
            }
            ok = grown != nullptr;
        }
        // With an exchange limit of 20 s, a request timeout of 30 s and an idle limit of 15 s, the
        // total is 20 s and the connect limit 15 s.
        double total = std::min(m_options.exchangeTimeout, pending.request.timeout);
        CURL* e = t.easy.get();
        auto set = [&](CURLoption option, auto value) {
            ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK;
        };
        // curl copies the string options, so the request may go away after this; the header list
        // and the Transfer are only pointed to. CURLOPT_NOSIGNAL is set because curl's
        // signal-based timeouts do not suit a threaded process.
        if (ok) {
            set(CURLOPT_URL, pending.request.url.c_str());
            set(CURLOPT_PROTOCOLS_STR, "https");
            set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
            set(CURLOPT_FOLLOWLOCATION, 0L);
            set(CURLOPT_MAXREDIRS, 0L);
            set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
            set(CURLOPT_SSL_VERIFYPEER, 1L);
            set(CURLOPT_SSL_VERIFYHOST, 2L);
            set(CURLOPT_HTTPGET, 1L);
            set(CURLOPT_NOSIGNAL, 1L);
            set(CURLOPT_NOPROGRESS, 1L);
            set(CURLOPT_TIMEOUT_MS, milliseconds(total));
            set(CURLOPT_CONNECTTIMEOUT_MS, milliseconds(std::min(total, m_options.idleTimeout)));
            set(CURLOPT_HTTPHEADER, t.headers.get());
            set(CURLOPT_WRITEFUNCTION, &onBody);
            set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
            set(CURLOPT_HEADERFUNCTION, &onHeader);
            set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
            set(CURLOPT_PRIVATE, static_cast<void*>(&t));
            // Clearing the directory keeps certificates found there from being trusted beside the
            // given file.
            if (!m_options.caFile.empty()) {
                set(CURLOPT_CAINFO, m_options.caFile.c_str());
                set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
            }
        }
        // A handle whose setup failed is not added to the multi, so dropping the last list element
        // can free it directly.
        if (!ok || curl_multi_add_handle(multi, e) != CURLM_OK) {
            complete(std::move(t.done), fail(HttpFailure::other));
            transfers.pop_back();
        }
    };

    // The handle leaves the multi before its list node is destroyed. The pointer dangles after
    // this call.
    auto finish = [&](Transfer* t, HttpResult result) {
        curl_multi_remove_handle(multi, t->easy.get());
        complete(std::move(t->done), std::move(result));
        transfers.remove_if([t](const Transfer& other) { return &other == t; });
    };

    const NetworkProbe& network = m_options.network ? *m_options.network : m_systemNetwork;
    auto outcome = [&network](Transfer& t, CURLcode code) -> HttpResult {
        long status = 0;
        curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        // A write error caused by the size limit counts as a response, with the one excess byte
        // left for the caller to notice.
        bool cut = code == CURLE_WRITE_ERROR && t.overLimit;
        if (code != CURLE_OK && !cut) {
            long os = 0;
            curl_easy_getinfo(t.easy.get(), CURLINFO_OS_ERRNO, &os);
            // Only a failed lookup or connect needs to know whether there is a network.
            InterfaceUp up = !lookupOrConnect(code) || network.anyInterfaceUp() ? InterfaceUp::yes
                                                                                : InterfaceUp::no;
            return fail(failureFor(code, os, up));
        }
        if (status < 100 || status > 999) return fail(HttpFailure::badServerResponse);
        return HttpResponse{status, std::move(t.body)};
    };

    while (!m_stopping.load()) {
        std::deque<Pending> incoming;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Swapping keeps the lock short: get() is not held up while handles are configured.
            incoming.swap(m_queue);
        }
        for (Pending& pending : incoming)
            start(std::move(pending));

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* context = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &context);
            auto* t = static_cast<Transfer*>(context);
            // The result code is read before finish() removes the handle, since removal
            // invalidates the message.
            finish(t, outcome(*t, message->data.result));
        }

        // curl has no sub-second "no data for a while" limit, so the idle limit is kept here.
        double now = m_clock.steady();
        double wait = 1.0;
        for (auto it = transfers.begin(); it != transfers.end();) {
            // The iterator moves on first, because finish() erases this element.
            Transfer* t = &*it++;
            double due = t->lastData + t->idleTimeout;
            if (now >= due) {
                finish(t, fail(HttpFailure::timedOut));
            } else {
                // Data last seen at 100 with a limit of 15 is due at 115; at 114.75 the wait drops
                // to 0.25 s.
                wait = std::min(wait, due - now);
            }
        }
        long curlWait = -1;
        curl_multi_timeout(multi, &curlWait);
        long waitMs = milliseconds(wait);
        // curl reports -1 when it has no timer running and 0 when it wants to act at once; its
        // timer can only shorten the wait.
        if (curlWait >= 0) waitMs = std::min(waitMs, curlWait);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

}  // namespace korvane
