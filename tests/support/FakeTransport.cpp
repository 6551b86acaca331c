/*
 * Each request is stored twice, in a lasting record and in a waiting list; reply and fail both end
 * in finish, which takes it off that list and runs its completion.
 */
#include "support/FakeTransport.h"

#include <utility>

namespace korvane::testing {

void FakeTransport::get(HttpRequest request, Completion done) {
    m_requests.push_back(request);
    m_pending.push_back(Exchange{std::move(request), std::move(done)});
}

std::string FakeTransport::header(const HttpRequest& request, const std::string& name) {
    // Names are compared exactly, case included, and the first match wins.
    for (const auto& [key, value] : request.headers)
        if (key == name) return value;
    return {};
}

bool FakeTransport::reply(long status, std::string body, size_t index) {
    return finish(index, HttpResponse{status, std::move(body)});
}

bool FakeTransport::fail(HttpFailure failure, size_t index) {
    return finish(index, korvane::fail(failure));
}

bool FakeTransport::finish(size_t index, HttpResult result) {
    if (index >= m_pending.size()) return false;
    // Taken out first: the completion may start the next request of the same source.
    Exchange exchange = std::move(m_pending[index]);
    // Later entries move down one, so after index 0 is answered the old index 1 becomes 0.
    m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(index));
    if (exchange.done) exchange.done(std::move(result));
    return true;
}

}  // namespace korvane::testing
