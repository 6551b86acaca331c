#pragma once
// An HttpClient for tests: it records every request and holds its completion until the test
// answers it by hand, so a reply can be made to arrive after a pause, a stop or a new
// connection. Requests are answered oldest first unless a test names one. Nothing touches the
// network. Main thread only, like the client it stands in for.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/HttpClient.h"

namespace korvane::testing {

class FakeTransport final : public HttpClient {
  public:
    struct Exchange {
        HttpRequest request;
        Completion done;
    };

    void get(HttpRequest request, Completion done) override;

    // Requests still waiting for an answer, oldest first.
    size_t pending() const { return m_pending.size(); }
    // Every request made so far, answered or not.
    const std::vector<HttpRequest>& requests() const { return m_requests; }
    const HttpRequest& lastRequest() const { return m_requests.back(); }
    // The value of a header of a request; empty when it has none.
    static std::string header(const HttpRequest& request, const std::string& name);

    // Answer the oldest waiting request (or the one at `index` among the waiting) with an
    // HTTP reply or a failure below HTTP. False when nothing is waiting there.
    bool reply(long status, std::string body = {}, size_t index = 0);
    bool fail(HttpFailure failure, size_t index = 0);

  private:
    bool finish(size_t index, HttpResult result);

    std::vector<HttpRequest> m_requests;
    std::vector<Exchange> m_pending;
};

}  // namespace korvane::testing
