#pragma once
// The HTTP side of a plan fetch: the plan session's limits (for whoever builds the HttpClient
// the subscription monitor is given), the request for one endpoint and key, and what an
// exchange's outcome means for the fetch: the body of a 200 reply, or the SubscriptionIssue it
// records. Pure functions; any thread.

#include <string>
#include <string_view>

#include "core/Expected.h"
#include "platform/HttpClient.h"
#include "usage/plans/PlanEndpoint.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

// The session every fetch of the subscription monitor uses: these two limits, the system's
// trust.
inline constexpr double kPlanIdleTimeout = 15;      // waiting for data of a request
inline constexpr double kPlanExchangeTimeout = 20;  // one whole exchange
inline constexpr double kPlanRequestTimeout = 60;   // the request's own interval

// GET of the endpoint's URL with "Authorization: Bearer <key>" and "Accept:
// application/json"; the body is kept up to the larger reply limit of the two parsers.
HttpRequest planRequest(PlanEndpoint endpoint, std::string_view key);

// 200 → the body; 401 and 403 → `rejected`; any other status (a redirect, which is never
// followed, included) → `unavailable`; a transport failure → transportIssue.
Expected<std::string, SubscriptionIssue> planReply(HttpResult result);

// Not connected or connection lost → `offline`; timed out → `timeout`; else `unavailable`.
SubscriptionIssue transportIssue(HttpFailure failure);

}  // namespace korvane
