/*
 * Checks how DeepSeekBalance::parse turns a JSON reply into a balance or a SubscriptionIssue. Two
 * helpers join strings into reply texts, and the tests pass these to parse with one fixed time.
 * Together the tests separate two kinds of bad input: an entry whose currency or amount text is
 * not accepted is left out, while a reply of the wrong shape fails as a whole.
 */
#include "usage/plans/DeepSeekBalance.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

constexpr Date kNow = 770000000;

// `available` is pasted in as bare JSON, so it must be a literal such as true or false, and
// `infos` must already be comma-separated objects.
std::string reply(const std::string& infos, const char* available = "true") {
    return std::string(R"({"is_available":)") + available + R"(,"balance_infos":[)" + infos + "]}";
}

std::string info(const std::string& currency, const std::string& total) {
    return R"({"currency":")" + currency + R"(","total_balance":")" + total +
           R"(","granted_balance":"0.00"})";
}

TEST(DeepSeekBalance, KeepsTheReplyDigitsOfEachAcceptedCurrency) {
    auto balance =
        DeepSeekBalance::parse(reply(info("USD", "110.00") + "," + info("CNY", "5")), kNow);
    ASSERT_TRUE(balance);
    EXPECT_EQ(*balance, (DeepSeekBalance{kNow, true, {"110.00 USD", "5 CNY"}}));

    // A repeated currency is neither merged nor summed: both entries stay, in reply order.
    auto twice = DeepSeekBalance::parse(reply(info("USD", "1") + "," + info("USD", "2")), kNow);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->amounts, (std::vector<std::string>{"1 USD", "2 USD"}));

    auto unavailable = DeepSeekBalance::parse(reply(info("CNY", "0.5"), "false"), kNow);
    ASSERT_TRUE(unavailable);
    EXPECT_FALSE(unavailable->available);
}

TEST(DeepSeekBalance, SkipsEntriesThatAreNotAPlainDecimalInAKnownCurrency) {
    // The flag says whether the entry is accepted. The length limit lies between 32 and 33 digits,
    // a leading minus is allowed, and currency codes are case-sensitive.
    const std::pair<std::string, bool> cases[] = {
        {info("USD", "-0.5"), true},
        {info("USD", std::string(32, '9')), true},
        {info("USD", std::string(33, '9')), false},
        {info("USD", "1e3"), false},
        {info("USD", "+5"), false},
        {info("USD", ".5"), false},
        {info("USD", "5."), false},
        {info("USD", "1,000.00"), false},
        {info("USD", " 5"), false},
        {info("USD", "5 "), false},
        {info("USD", "-"), false},
        {info("USD", ""), false},
        {info("USD", "1.2.3"), false},
        {info("USD", "٥"), false},
        {info("usd", "5"), false},
        {info("EUR", "5"), false},
    };
    for (const auto& [entry, accepted] : cases) {
        // A valid entry beside it shows that a skipped entry does not fail the reply.
        auto balance = DeepSeekBalance::parse(reply(info("CNY", "1") + "," + entry), kNow);
        ASSERT_TRUE(balance) << entry;
        // The CNY entry gives one amount in each round, so 2 means that `entry` was accepted as
        // well.
        EXPECT_EQ(balance->amounts.size(), accepted ? 2u : 1u) << entry;
        // With no accepted entry left, the reply is an error rather than a balance with an empty
        // list.
        auto alone = DeepSeekBalance::parse(reply(entry), kNow);
        EXPECT_EQ(alone.has_value(), accepted) << entry;
        if (!alone) {
            EXPECT_EQ(alone.error(), SubscriptionIssue::missingBalance);
        }
    }
}

TEST(DeepSeekBalance, AnyDecodingFailureIsMissingBalance) {
    const std::string valid = reply(info("USD", "5"));
    // Unlike an unaccepted amount, a malformed element (the number 7, or an object without a
    // currency) spoils even a reply that also holds a valid entry. The last body is padded to
    // kMaxReply + 1 characters.
    const std::string failures[] = {
        reply(""),
        R"({"balance_infos":[{"currency":"USD","total_balance":"5"}]})",
        R"({"is_available":1,"balance_infos":[{"currency":"USD","total_balance":"5"}]})",
        R"({"is_available":true})",
        R"({"is_available":true,"balance_infos":{"currency":"USD","total_balance":"5"}})",
        R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":5}]})",
        R"({"is_available":true,"balance_infos":[{"currency":"USD"}]})",
        R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":"5"},{"total_balance":"1"}]})",
        R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":"5"},7]})",
        "[" + valid + "]",
        valid.substr(0, valid.size() - 1),
        valid + std::string(DeepSeekBalance::kMaxReply + 1 - valid.size(), ' '),
    };
    for (const std::string& body : failures) {
        auto balance = DeepSeekBalance::parse(body, kNow);
        ASSERT_FALSE(balance) << body.substr(0, 120);
        EXPECT_EQ(balance.error(), SubscriptionIssue::missingBalance);
    }
    // One space less gives exactly kMaxReply characters, which still parses.
    EXPECT_TRUE(DeepSeekBalance::parse(
        valid + std::string(DeepSeekBalance::kMaxReply - valid.size(), ' '), kNow));
}

}  // namespace
}  // namespace korvane
