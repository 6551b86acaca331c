#pragma once
// The HTTPS client seam of the plan fetches: one GET at a time per call, answered once on the
// main thread. Implementations keep nothing between exchanges that a server could see again
// (no cookies, no stored credentials, no cache) and never follow a redirect: a 3xx reply is the
// reply. A request's header values (the bearer key among them) are never logged or kept after
// the exchange. `get` may be called from the main thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/Expected.h"

namespace korvane {

struct HttpRequest {
    std::string url;  // "https://" only
    std::vector<std::pair<std::string, std::string>> headers;
    double timeout = 60;     // seconds for the whole request, on top of the client's own limits
    size_t maxBody = 65536;  // the body is cut after maxBody + 1 bytes
};

struct HttpResponse {
    long status = 0;
    std::string body;  // at most maxBody + 1 bytes: longer means over the limit
};

// What went wrong below HTTP. The first three are the kinds a caller tells apart; the rest
// are all "the exchange failed" and only separated for diagnosis and tests.
enum class HttpFailure {
    notConnected,       // no network: unreachable, or a lookup or connect failed with no
                        // interface up
    connectionLost,     // the connection broke before the reply was complete
    timedOut,           // no data within the idle limit, or the exchange took too long
    badServerResponse,  // what came back was not HTTP
    untrusted,          // the server's certificate or name did not verify
    other,              // refused connection or unknown host on a network, a URL that is
                        // not https, ...
};

using HttpResult = Expected<HttpResponse, HttpFailure>;

class HttpClient {
  public:
    using Completion = std::function<void(HttpResult)>;

    virtual ~HttpClient() = default;
    // Starts the exchange and returns at once; `done` runs exactly once on the main thread,
    // unless the client is destroyed first (then it never runs).
    virtual void get(HttpRequest request, Completion done) = 0;
};

}  // namespace korvane
