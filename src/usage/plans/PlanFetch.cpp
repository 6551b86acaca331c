/*
 * Turns one HTTP outcome into a PlanReply in two stages: planReply settles transport and status,
 * then the endpoint decides whether the body goes to the balance parser or the window parser. An
 * issue from either stage leaves through the same helper.
 */
#include "usage/plans/PlanFetch.h"

#include <string>
#include <utility>

#include "usage/plans/PlanTransport.h"

namespace korvane {

namespace {

PlanReply failed(SubscriptionIssue issue) {
    PlanReply reply;
    // A rejection gets its own kind because the monitor drops the connection on it but keeps
    // polling after a failure.
    reply.kind =
        issue == SubscriptionIssue::rejected ? PlanReply::Kind::rejected : PlanReply::Kind::failed;
    reply.issue = issue;
    return reply;
}

}  // namespace

PlanReply readPlanReply(PlanEndpoint endpoint, HttpResult result, Date now) {
    auto body = planReply(std::move(result));
    if (!body) return failed(body.error());

    PlanReply reply;
    if (endpoint == PlanEndpoint::deepSeek) {
        auto balance = DeepSeekBalance::parse(*body, now);
        if (!balance) return failed(balance.error());
        reply.kind = PlanReply::Kind::balance;
        reply.balance = std::move(*balance);
        return reply;
    }
    auto windows = endpoint.currentWindows(*body, now);
    if (!windows) return failed(windows.error());
    reply.kind = PlanReply::Kind::windows;
    reply.windows = std::move(*windows);
    return reply;
}

}  // namespace korvane
