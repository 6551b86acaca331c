#pragma once
// HttpClient over libcurl. One network thread runs every exchange of the client concurrently
// on a curl multi handle and posts each outcome to the Scheduler. The session rules are fixed:
// https only, redirects never followed, no cookie engine, no .netrc, no cache, the peer's
// certificate and host name verified. The client owns its thread and every curl handle;
// destroying it stops the thread and drops exchanges still in flight without completing them.
// The idle limit is kept on `clock`'s steady time (read on the network thread); the whole-exchange
// and connect limits are curl's own, on real time. Construct and call on the main thread; the
// scheduler and the clock must outlive the client.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/NetworkProbe.h"
#include "platform/Scheduler.h"

namespace korvane {

class CurlHttpClient final : public HttpClient {
  public:
    struct Options {
        // Longest wait for data of an exchange (connection, headers, each part of the body).
        double idleTimeout = 15;
        // Longest whole exchange; a request's own `timeout` can only shorten it.
        double exchangeTimeout = 20;
        // PEM file of the only certificates trusted instead of the system's. Tests only.
        std::string caFile;
        // Asked after a failed name lookup or connect; none means the system's interfaces.
        std::shared_ptr<const NetworkProbe> network;
    };

    // What a failed transfer means: `curlCode` is the CURLcode, `osErrno` the OS error of a
    // failed connect. A lookup or connect failure while no interface is up is `notConnected`
    // (without a network the name lookup fails before any connect could say so).
    enum class InterfaceUp : bool { no = false, yes = true };
    static HttpFailure failureFor(int curlCode, long osErrno, InterfaceUp interfaceUp);

    // No client when curl cannot be set up.
    static std::unique_ptr<CurlHttpClient> create(Scheduler& scheduler, const Clock& clock,
                                                  Options options);
    static std::unique_ptr<CurlHttpClient> create(Scheduler& scheduler, const Clock& clock) {
        return create(scheduler, clock, Options{});
    }
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void get(HttpRequest request, Completion done) override;

  private:
    struct Pending {
        HttpRequest request;
        Completion done;
    };
    struct Network;

    CurlHttpClient(Scheduler& scheduler, const Clock& clock, Options options,
                   std::unique_ptr<Network> network);
    void run();
    void complete(Completion done, HttpResult result);

    Scheduler& m_scheduler;
    const Clock& m_clock;
    const Options m_options;
    const SystemNetworkProbe m_systemNetwork;
    std::unique_ptr<Network> m_network;  // used by the network thread only, after start
    std::mutex m_mutex;
    std::deque<Pending> m_queue;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

}  // namespace korvane
