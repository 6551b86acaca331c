/*
 * Feeds readPlanReply() a transport failure, or a status with a body, and checks the PlanReply
 * that comes out. The reply's kind decides which other field the tests look at: windows, balance,
 * or the issue of a failure. Bodies come in a quota form and a balance form, and some rows pair
 * one with an endpoint that expects the other. Time is the fixed kNow, so whether a window has
 * reset does not depend on the day of the run.
 */
#include "usage/plans/PlanFetch.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

constexpr Date kNow = 800000000.0;
constexpr double kUnixOffset = 978307200.0;  // 1970 to 2001

// Date counts seconds from 2001 while the reply carries Unix seconds, so the offset is added: kNow
// + 3600 goes out as 1778310800. The cast drops any fraction and keeps to_string() from writing
// decimals.
std::string openCodeBody(double percent, Date reset) {
    return R"({"usage":{"rolling":{"percent":)" + std::to_string(percent) + R"(,"resetsAt":)" +
           std::to_string(static_cast<long long>(reset + kUnixOffset)) + "}}}";
}

const std::string kBalanceBody =
    R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":"12.50"}]})";

TEST(PlanFetchTest, TransportFailuresAreFailures) {
    PlanReply reply = readPlanReply(PlanEndpoint::deepSeek, fail(HttpFailure::timedOut), kNow);
    EXPECT_EQ(reply.kind, PlanReply::Kind::failed);
    EXPECT_EQ(reply.issue, SubscriptionIssue::timeout);
}

TEST(PlanFetchTest, RepliesAreReadByStatusAndEndpoint) {
    using Kind = PlanReply::Kind;
    struct Row {
        const char* name;
        PlanEndpoint endpoint;
        long status;
        std::string body;
        Kind kind;
        SubscriptionIssue issue;  // for failed rows
    };
    // Filler for rows that do not end as failed; the loop does not compare the issue there.
    const auto any = SubscriptionIssue::unavailable;
    // Status outranks the body: 403 and 429 come with a good balance, 302 and 201 with a running
    // window, and still none of them yields a value.
    const Row rows[] = {
        {"windows", PlanEndpoint::openCodeGo, 200, openCodeBody(12.5, kNow + 3600), Kind::windows,
         any},
        {"all reset", PlanEndpoint::openCodeGo, 200, openCodeBody(12.5, kNow - 3600), Kind::failed,
         SubscriptionIssue::expired},
        {"empty object", PlanEndpoint::openCodeGo, 200, "{}", Kind::failed,
         SubscriptionIssue::missing},
        {"not json", PlanEndpoint::kimi, 200, "<html>", Kind::failed, SubscriptionIssue::missing},
        {"balance body on a plan", PlanEndpoint::miniMax, 200, kBalanceBody, Kind::failed,
         SubscriptionIssue::missing},
        {"balance", PlanEndpoint::deepSeek, 200, kBalanceBody, Kind::balance, any},
        {"windows body on balance", PlanEndpoint::deepSeek, 200, openCodeBody(1, kNow + 3600),
         Kind::failed, SubscriptionIssue::missingBalance},
        {"401", PlanEndpoint::openCodeGo, 401, "", Kind::rejected, any},
        {"403", PlanEndpoint::deepSeek, 403, kBalanceBody, Kind::rejected, any},
        {"redirect", PlanEndpoint::openCodeGo, 302, openCodeBody(1, kNow + 3600), Kind::failed,
         SubscriptionIssue::unavailable},
        {"500", PlanEndpoint::kimi, 500, "", Kind::failed, SubscriptionIssue::unavailable},
        {"other 2xx", PlanEndpoint::openCodeGo, 201, openCodeBody(1, kNow + 3600), Kind::failed,
         SubscriptionIssue::unavailable},
        {"429", PlanEndpoint::deepSeek, 429, kBalanceBody, Kind::failed,
         SubscriptionIssue::unavailable},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlanReply reply = readPlanReply(row.endpoint, HttpResponse{row.status, row.body}, kNow);
        EXPECT_EQ(reply.kind, row.kind);
        if (row.kind == Kind::failed) {
            EXPECT_EQ(reply.issue, row.issue);
        }
        if (row.kind == Kind::windows) {
            ASSERT_EQ(reply.windows.size(), 1u);
            // The body gives the rolling window no length; the 300 minutes are supplied by the
            // reader.
            EXPECT_EQ(reply.windows[0].minutes, 300);
            EXPECT_EQ(reply.windows[0].used, 12.5);
        }
        if (row.kind == Kind::balance) {
            EXPECT_EQ(reply.balance.date, kNow);
            EXPECT_EQ(reply.balance.amounts, std::vector<std::string>{"12.50 USD"});
        }
    }
}

TEST(PlanFetchTest, AReplyOverTheLimitIsRefusedByTheParsers) {
    std::string body = openCodeBody(10, kNow + 3600);
    // Trailing spaces are legal JSON, so padding changes nothing but the length: exactly kMaxReply
    // bytes still parse, one more does not.
    body.resize(PlanEndpoint::kMaxReply, ' ');
    EXPECT_EQ(readPlanReply(PlanEndpoint::openCodeGo, HttpResponse{200, body}, kNow).kind,
              PlanReply::Kind::windows);
    body.push_back(' ');
    PlanReply reply = readPlanReply(PlanEndpoint::openCodeGo, HttpResponse{200, body}, kNow);
    EXPECT_EQ(reply.kind, PlanReply::Kind::failed);
    // An oversized body is reported like one that has no quota, not under an issue of its own.
    EXPECT_EQ(reply.issue, SubscriptionIssue::missing);
}

}  // namespace
}  // namespace korvane
