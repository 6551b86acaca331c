#include "usage/plans/PlanVault.h"

#include <gtest/gtest.h>

#include <string>

#include "support/FakeScheduler.h"
#include "support/InMemoryVault.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

TEST(SavedPlan, KeyIsValidOnlyAsOneTo4096PrintableAsciiBytesWithoutSpace) {
    // The limits are counted in bytes: 4096 pass and 4097 do not. The NUL row gives its length of
    // 5 explicitly, since a plain literal would end at the NUL and leave the valid key "nul".
    struct Case {
        std::string key;
        bool valid;
    } cases[] = {
        {"", false},
        {"a", true},
        {"sk-!~#{}[]", true},
        {"two words", false},
        {"line\nbreak", false},
        {"tab\there", false},
        {"trailing\r", false},
        {"ключ", false},
        {"caf\xc3\xa9", false},
        {std::string("nul\0x", 5), false},
        {"\x7f", false},
        {std::string(4096, 'k'), true},
        {std::string(4097, 'k'), false},
    };
    for (const Case& c : cases) {
        // The rule for keys is the same for each endpoint, so every key is tried with all of them.
        for (PlanEndpoint endpoint : PlanEndpoint::allCases()) {
            EXPECT_EQ((SavedPlan{endpoint, c.key}.valid()), c.valid)
                << c.key.size() << " bytes, " << endpoint.rawValue();
        }
    }
}

TEST(SavedPlan, EncodesAsTwoKeysAndDecodesBackForEveryEndpoint) {
    for (PlanEndpoint endpoint : PlanEndpoint::allCases()) {
        // Quote, backslash and slash are characters JSON may escape, so the key comes back equal
        // only if encoding and decoding agree on them.
        SavedPlan plan{endpoint, R"(k"\/-1)"};
        std::optional<std::string> encoded = plan.encode();
        ASSERT_TRUE(encoded);
        std::optional<Json> object = parseJson(*encoded);
        ASSERT_TRUE(object && object->is_object());
        EXPECT_EQ(object->size(), 2u);
        EXPECT_EQ(jsonString(*object, "endpoint"), std::string(endpoint.rawValue()));
        EXPECT_EQ(jsonString(*object, "key"), plan.key);
        EXPECT_EQ(SavedPlan::decode(*encoded), plan);
    }
}

TEST(SavedPlan, DecodingNeedsBothStringsAndOneOfTheSixUrls) {
    std::string url(PlanEndpoint(PlanEndpoint::kimi).rawValue());
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"other keys and escaped slashes are fine",
         R"({"extra":1,"key":"k","endpoint":")" + std::string(url).replace(0, 8, "https:\\/\\/") +
             R"("})",
         true},
        {"not JSON", "endpoint=" + url, false},
        {"an array", R"([")" + url + R"(","k"])", false},
        {"no key", R"({"endpoint":")" + url + R"("})", false},
        {"no endpoint", R"({"key":"k"})", false},
        {"key not a string", R"({"endpoint":")" + url + R"(","key":42})", false},
        {"endpoint not a string", R"({"endpoint":5,"key":"k"})", false},
        {"unknown URL", R"({"endpoint":"https://plans.example/v1","key":"k"})", false},
        {"URL with a trailing slash", R"({"endpoint":")" + url + R"(/","key":"k"})", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        std::optional<SavedPlan> plan = SavedPlan::decode(c.bytes);
        EXPECT_EQ(plan.has_value(), c.decodes) << c.name;
        if (plan) {
            EXPECT_EQ(plan->endpoint, PlanEndpoint(PlanEndpoint::kimi)) << c.name;
        }
    }
}

// The byte 0xFF cannot occur in UTF-8, and a JSON string cannot carry it unchanged. An empty
// result is better than a stored key that differs from the one entered.
TEST(SavedPlan, KeyThatIsNotUtf8IsNotEncodedRatherThanStoredAltered) {
    EXPECT_FALSE((SavedPlan{PlanEndpoint::kimi, "k\xff"}.encode()));
}

TEST(InMemoryVault, AnswersLaterOnTheSchedulerAndKeepsOnePlanPerSource) {
    FakeClock clock;
    FakeScheduler scheduler(clock);
    testing::InMemoryVault vault(scheduler);
    std::vector<std::string> log;
    auto saved = [&](Expected<void, VaultFailure> r) { log.push_back(r ? "saved" : "failed"); };

    vault.save({PlanEndpoint::miniMax, "intl"}, saved);
    // Both endpoints belong to the source "MiniMax Code", so this save replaces the first plan
    // although both report success.
    vault.save({PlanEndpoint::miniMaxCN, "china"}, saved);
    EXPECT_TRUE(log.empty());
    scheduler.runPosted();
    EXPECT_EQ(log, (std::vector<std::string>{"saved", "saved"}));
    ASSERT_EQ(vault.plans().size(), 1u);
    EXPECT_EQ(vault.plans().at("MiniMax Code"), (SavedPlan{PlanEndpoint::miniMaxCN, "china"}));

    std::optional<Expected<std::optional<SavedPlan>, VaultFailure>> loaded;
    vault.load("Kimi", Interaction::forbidden, [&](auto r) { loaded = r; });
    scheduler.runPosted();
    // Two layers are checked: the callback ran, and the load did not fail. The inner optional on
    // the next line is empty because no plan is filed under "Kimi", which is not an error.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_FALSE(**loaded);

    vault.failing = true;
    vault.remove("MiniMax Code", saved);
    vault.load("MiniMax Code", Interaction::forbidden, [&](auto r) { loaded = r; });
    scheduler.runPosted();
    EXPECT_EQ(log.back(), "failed");
    ASSERT_TRUE(loaded && !*loaded);
    EXPECT_EQ(loaded->error(), VaultFailure::keychain);
    // A failed remove leaves the plan where it was.
    EXPECT_EQ(vault.plans().size(), 1u);
}

}  // namespace
}  // namespace korvane
