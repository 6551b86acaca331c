#pragma once
// The reading half of one plan fetch: what an exchange's outcome means for the monitor —
// current windows, a DeepSeek balance, a rejection, or one failure kind. The request, the
// session limits and the status rules are PlanTransport's; the monitor does all the applying.
// Pure; any thread.

#include <vector>

#include "core/Date.h"
#include "core/WindowLimit.h"
#include "platform/HttpClient.h"
#include "usage/plans/DeepSeekBalance.h"
#include "usage/plans/PlanEndpoint.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

struct PlanReply {
    enum class Kind { windows, balance, rejected, failed };
    Kind kind = Kind::failed;
    std::vector<WindowLimit> windows;                          // kind windows: never empty
    DeepSeekBalance balance;                                   // kind balance
    SubscriptionIssue issue = SubscriptionIssue::unavailable;  // kind failed
};

// Reads one exchange of `endpoint` handled at `now`. A 200 body gives the current windows
// (the balance for DeepSeek) or the parser's issue; 401 and 403 are rejections; any other
// status, a redirect included, and every transport failure are the failure they stand for.
PlanReply readPlanReply(PlanEndpoint endpoint, HttpResult result, Date now);

}  // namespace korvane
