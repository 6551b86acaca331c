/*
 * Checks the two ends of a plan fetch without a network: planRequest() turns an endpoint and key
 * into an HttpRequest, and planReply() turns the HttpResult into either the body or a
 * SubscriptionIssue. Here the body is passed on unread, so "{}" counts as a success; whether it
 * holds a quota is decided by a later step.
 */
#include "usage/plans/PlanTransport.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

TEST(PlanTransport, RequestCarriesTheBearerKeyAndAsksForJson) {
    HttpRequest request = planRequest(PlanEndpoint::openCodeGo, "sk-abc");
    EXPECT_EQ(request.url, PlanEndpoint(PlanEndpoint::openCodeGo).url());
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // The headers are compared as a vector, so their order is part of the expectation as well as
    // their text.
    EXPECT_EQ(request.headers,
              (Headers{{"Authorization", "Bearer sk-abc"}, {"Accept", "application/json"}}));
    EXPECT_EQ(request.timeout, 60);
    // Both parsers must see a body over their limit as such.
    EXPECT_GE(request.maxBody, PlanEndpoint::kMaxReply);

    EXPECT_EQ(kPlanIdleTimeout, 15);
    EXPECT_EQ(kPlanExchangeTimeout, 20);
}

// Of the statuses listed just 200 lets the body through; 204 is also a 2xx but has nothing to read
// and becomes unavailable. Both 401 and 403 mean a refused key, and a lost connection counts as
// offline, the same as never having connected.
TEST(PlanTransport, OutcomesMapToTheFetchIssues) {
    struct Case {
        const char* name;
        HttpResult result;
        std::optional<SubscriptionIssue> issue;  // none: the body comes through
    } cases[] = {
        {"200", HttpResponse{200, "{}"}, std::nullopt},
        {"401", HttpResponse{401, "{}"}, SubscriptionIssue::rejected},
        {"403", HttpResponse{403, ""}, SubscriptionIssue::rejected},
        {"204", HttpResponse{204, ""}, SubscriptionIssue::unavailable},
        {"302, not followed", HttpResponse{302, ""}, SubscriptionIssue::unavailable},
        {"404", HttpResponse{404, ""}, SubscriptionIssue::unavailable},
        {"429", HttpResponse{429, ""}, SubscriptionIssue::unavailable},
        {"500", HttpResponse{500, ""}, SubscriptionIssue::unavailable},
        {"not connected", fail(HttpFailure::notConnected), SubscriptionIssue::offline},
        {"connection lost", fail(HttpFailure::connectionLost), SubscriptionIssue::offline},
        {"timed out", fail(HttpFailure::timedOut), SubscriptionIssue::timeout},
        {"not HTTP", fail(HttpFailure::badServerResponse), SubscriptionIssue::unavailable},
        {"untrusted", fail(HttpFailure::untrusted), SubscriptionIssue::unavailable},
        {"other", fail(HttpFailure::other), SubscriptionIssue::unavailable},
    };
    for (const Case& c : cases) {
        auto reply = planReply(c.result);
        if (!c.issue) {
            // ASSERT rather than EXPECT, because the next line dereferences the result; the 145
            // branch needs the same before error().
            ASSERT_TRUE(reply) << c.name;
            EXPECT_EQ(*reply, "{}");
        } else {
            ASSERT_FALSE(reply) << c.name;
            EXPECT_EQ(reply.error(), *c.issue) << c.name;
        }
    }
}

}  // namespace
}  // namespace korvane
