/*
 * Fixes the value rules of agent events and their parts: how the id is built, what counts as
 * equal, which source names and provider words are known, and what the text and JSON readers
 * accept. The tests share no state; those on events start from a new sample() and alter it. Reader
 * tests pair accepted input with near misses, so loosening a reader shows up as well as breaking
 * it.
 */
#include "core/AgentEvent.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

AgentEvent sample() {
    AgentEvent e;
    e.source = "Claude Code";
    e.session = "abc";
    e.date = 1000;
    e.phase = Phase::running;
    // The two windows differ from each other, so swapping them really changes the list.
    e.quota = {{300, 10, 2000}, {10080, 50, 9000}};
    return e;
}

TEST(AgentEvent, IdJoinsSourceAndSessionKeepingLaterColons) {
    AgentEvent e = sample();
    EXPECT_EQ(e.id(), "Claude Code:abc");
    // Nothing in the session is escaped: the id is the source, one colon and the session as it
    // stands, here "Claude Code:" followed by "a:b:c".
    e.session = "a:b:c";
    EXPECT_EQ(e.id(), "Claude Code:a:b:c");
}

TEST(AgentEvent, AnySingleFieldDifferenceMakesRecordsUnequal) {
    // Each entry changes a single field of one copy, so a field left out of the comparison fails
    // under its own name. A new field needs an entry here to be covered.
    const std::vector<std::pair<const char*, std::function<void(AgentEvent&)>>> changes = {
        {"provider", [](AgentEvent& e) { e.provider = std::string("x"); }},
        {"quotaDate", [](AgentEvent& e) { e.quotaDate = 5; }},
        {"quota order", [](AgentEvent& e) { std::swap(e.quota[0], e.quota[1]); }},
        {"parent empty vs absent", [](AgentEvent& e) { e.parent = ""; }},
        {"context",
         [](AgentEvent& e) {
             e.context = ContextUsage{1, std::nullopt};
         }},
        {"destination", [](AgentEvent& e) { e.destination = "codex://threads/1"; }},
        {"date", [](AgentEvent& e) { e.date += 1e-6; }},
        {"phase", [](AgentEvent& e) { e.phase = Phase::done; }},
    };
    for (const auto& [name, change] : changes) {
        AgentEvent a = sample(), b = sample();
        change(b);
        EXPECT_NE(a, b) << name;
    }
    // Guards against a comparison that finds everything unequal, which the loop above would let
    // pass.
    EXPECT_EQ(sample(), sample());
}

TEST(AgentEvent, BuiltInSourcesAreTheSevenNames) {
    EXPECT_EQ(AgentEvent::builtInSources(),
              (std::set<std::string>{"Codex", "Claude Code", "Claude Chat", "OpenCode",
                                     "DeepSeek Harness", "MiniMax Code", "Kimi"}));
    EXPECT_FALSE(AgentEvent::isBuiltIn("my-agent"));
}

TEST(AgentEvent, ProviderWordsMapToTheirSourcesAndBack) {
    const std::pair<const char*, const char*> words[] = {{"codex", "Codex"},
                                                         {"claude", "Claude Code"},
                                                         {"opencode", "OpenCode"},
                                                         {"dsh", "DeepSeek Harness"}};
    // Each pair is looked up in both directions, so the two mappings cannot drift apart for these
    // words.
    for (const auto& [word, source] : words) {
        EXPECT_EQ(sources::fromProviderWord(word), std::optional<std::string_view>(source));
        EXPECT_EQ(sources::providerWord(source), std::optional<std::string_view>(word));
    }
    // Words match exactly: a capital letter, a trailing space or the source's own name gives
    // nothing.
    for (const char* word : {"Codex", "custom", "kimi", "", "claude "})
        EXPECT_FALSE(sources::fromProviderWord(word)) << word;
    // Kimi and Claude Chat are built-in sources yet have no provider word, so callers must expect
    // an empty answer even for a known source.
    for (const char* source : {"Kimi", "Claude Chat", "codex", ""})
        EXPECT_FALSE(sources::providerWord(source)) << source;
}

TEST(Phase, RawValuesParseExactly) {
    // A round trip through the text form, which fails if two of these phases share a text.
    for (Phase p : {Phase::running, Phase::waiting, Phase::done, Phase::failed, Phase::interrupted,
                    Phase::idle})
        EXPECT_EQ(phaseFromRaw(rawValue(p)), p);
    for (const char* text : {"Running", " running", "running ", "", "idle\n"})
        EXPECT_FALSE(phaseFromRaw(text)) << text;
}

TEST(WindowLimit, ContextUsageFromAgentsIsBoundsChecked) {
    using Reading = std::optional<int64_t>;
    struct Case {
        Reading used, capacity;
        std::optional<ContextUsage> context;
    };
    // A reading outside its range discards the whole result, not just that half: a good 5 with
    // capacity 0 gives nothing. Used may run from 0 to kMaxTokens, and a given capacity from 1 to
    // kMaxTokens, ends included. Used may exceed capacity, as in 5 of 1.
    const Case cases[] = {
        {0, std::nullopt, ContextUsage{0, std::nullopt}},
        {kMaxTokens, kMaxTokens, ContextUsage{kMaxTokens, kMaxTokens}},
        {5, 1, ContextUsage{5, 1}},
        {std::nullopt, 100, std::nullopt},
        {-1, 100, std::nullopt},
        {kMaxTokens + 1, std::nullopt, std::nullopt},
        {5, 0, std::nullopt},
        {5, -3, std::nullopt},
        {5, kMaxTokens + 1, std::nullopt},
    };
    // In a failure message -99 stands for an absent reading.
    for (const Case& c : cases)
        EXPECT_EQ(checkedContextUsage(c.used, c.capacity), c.context)
            << c.used.value_or(-99) << " / " << c.capacity.value_or(-99);
}

TEST(WindowLimit, JsonRoundTripAndRequiredKeys) {
    // Halves and quarters are exact in binary, so strict equality after the round trip is fair.
    WindowLimit w{300, 12.5, 123456.25};
    EXPECT_EQ(windowLimitFromJson(toJson(w)), w);
    EXPECT_EQ(windowLimitFromJson(Json::parse(R"({"minutes":300,"used":1,"reset":2,"x":true})")),
              (WindowLimit{300, 1, 2}));
    // One broken or missing key loses the whole window. Minutes must be a whole number, so 300.5
    // is refused, while 300.0 further down is accepted.
    for (const char* text :
         {R"({"minutes":300,"used":1})", R"({"minutes":"300","used":1,"reset":2})",
          R"({"minutes":300.5,"used":1,"reset":2})", R"({"minutes":300,"used":true,"reset":2})",
          "[]"})
        EXPECT_FALSE(windowLimitFromJson(Json::parse(text))) << text;
    EXPECT_TRUE(windowLimitFromJson(Json::parse(R"({"minutes":300.0,"used":1,"reset":2})")));
}

TEST(ContextUsage, CapacityIsOptionalInBothDirections) {
    // An unknown capacity is written by leaving the key out; on reading, null and a missing key
    // mean the same.
    EXPECT_FALSE(toJson(ContextUsage{5, std::nullopt}).contains("capacity"));
    EXPECT_EQ(toJson(ContextUsage{5, 10})["capacity"], 10);
    EXPECT_EQ(contextUsageFromJson(Json::parse(R"({"used":5,"capacity":null})")),
              (ContextUsage{5, std::nullopt}));
    EXPECT_EQ(contextUsageFromJson(Json::parse(R"({"used":5})")), (ContextUsage{5, std::nullopt}));
    EXPECT_FALSE(contextUsageFromJson(Json::parse(R"({"capacity":5})")));
    EXPECT_FALSE(contextUsageFromJson(Json::parse(R"({"used":"5"})")));
    EXPECT_FALSE(contextUsageFromJson(Json::parse(R"({"used":5,"capacity":"x"})")));
    // Unknown must not be confused with zero.
    EXPECT_NE((ContextUsage{5, std::nullopt}), (ContextUsage{5, 0}));
}

}  // namespace
}  // namespace korvane
