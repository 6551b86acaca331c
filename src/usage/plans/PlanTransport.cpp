/*
 * Builds the GET for a plan endpoint and key, and folds what comes back, a transport failure or an
 * HTTP status, into a body or one SubscriptionIssue.
 */
#include "usage/plans/PlanTransport.h"

#include <algorithm>

#include "usage/plans/DeepSeekBalance.h"

namespace korvane {

HttpRequest planRequest(PlanEndpoint endpoint, std::string_view key) {
    HttpRequest request;
    request.url = std::string(endpoint.url());
    request.headers = {{"Authorization", "Bearer " + std::string(key)},
                       {"Accept", "application/json"}};
    request.timeout = kPlanRequestTimeout;
    // One limit serves both parsers, so the client keeps enough of a reply whichever of them will
    // read it.
    request.maxBody = std::max(PlanEndpoint::kMaxReply, DeepSeekBalance::kMaxReply);
    return request;
}

Expected<std::string, SubscriptionIssue> planReply(HttpResult result) {
    if (!result) return fail(transportIssue(result.error()));
    switch (result->status) {
        case 200:
            return std::move(result->body);
        case 401:
        case 403:
            return fail(SubscriptionIssue::rejected);
        default:
            return fail(SubscriptionIssue::unavailable);
    }
}

SubscriptionIssue transportIssue(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::notConnected:
        case HttpFailure::connectionLost:
            return SubscriptionIssue::offline;
        case HttpFailure::timedOut:
            return SubscriptionIssue::timeout;
        // Listed by name instead of under a default, so a compiler that checks enum switches can
        // point out a new enumerator.
        case HttpFailure::badServerResponse:
        case HttpFailure::untrusted:
        case HttpFailure::other:
            break;
    }
    return SubscriptionIssue::unavailable;
}

}  // namespace korvane
