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
    e.quota = {{300, 10, 2000}, {10080, 50, 9000}};
    return e;
}

TEST(AgentEvent, IdJoinsSourceAndSessionKeepingLaterColons) {
    AgentEvent e = sample();
    EXPECT_EQ(e.id(), "Claude Code:abc");
    e.session = "a:b:c";
    EXPECT_EQ(e.id(), "Claude Code:a:b:c");
}

TEST(AgentEvent, AnySingleFieldDifferenceMakesRecordsUnequal) {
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
    EXPECT_EQ(sample(), sample());
}

TEST(AgentEvent, BuiltInSourcesAreTheSevenNames) {
    EXPECT_EQ(AgentEvent::builtInSources(),
              (std::set<std::string>{"Codex", "Claude Code", "Claude Chat", "OpenCode",
                                     "DeepSeek Harness", "MiniMax Code", "Kimi"}));
    EXPECT_FALSE(AgentEvent::isBuiltIn("my-agent"));
}

TEST(Phase, RawValuesParseExactly) {
    for (Phase p : {Phase::running, Phase::waiting, Phase::done, Phase::failed, Phase::interrupted,
                    Phase::idle})
        EXPECT_EQ(phaseFromRaw(rawValue(p)), p);
    for (const char* text : {"Running", " running", "running ", "", "idle\n"})
        EXPECT_FALSE(phaseFromRaw(text)) << text;
}

TEST(WindowLimit, JsonRoundTripAndRequiredKeys) {
    WindowLimit w{300, 12.5, 123456.25};
    EXPECT_EQ(windowLimitFromJson(toJson(w)), w);
    EXPECT_EQ(windowLimitFromJson(Json::parse(R"({"minutes":300,"used":1,"reset":2,"x":true})")),
              (WindowLimit{300, 1, 2}));
    for (const char* text :
         {R"({"minutes":300,"used":1})", R"({"minutes":"300","used":1,"reset":2})",
          R"({"minutes":300.5,"used":1,"reset":2})", R"({"minutes":300,"used":true,"reset":2})",
          "[]"})
        EXPECT_FALSE(windowLimitFromJson(Json::parse(text))) << text;
    EXPECT_TRUE(windowLimitFromJson(Json::parse(R"({"minutes":300.0,"used":1,"reset":2})")));
}

TEST(ContextUsage, CapacityIsOptionalInBothDirections) {
    EXPECT_FALSE(toJson(ContextUsage{5, std::nullopt}).contains("capacity"));
    EXPECT_EQ(toJson(ContextUsage{5, 10})["capacity"], 10);
    EXPECT_EQ(contextUsageFromJson(Json::parse(R"({"used":5,"capacity":null})")),
              (ContextUsage{5, std::nullopt}));
    EXPECT_EQ(contextUsageFromJson(Json::parse(R"({"used":5})")), (ContextUsage{5, std::nullopt}));
    EXPECT_FALSE(contextUsageFromJson(Json::parse(R"({"capacity":5})")));
    EXPECT_FALSE(contextUsageFromJson(Json::parse(R"({"used":"5"})")));
    EXPECT_FALSE(contextUsageFromJson(Json::parse(R"({"used":5,"capacity":"x"})")));
    EXPECT_NE((ContextUsage{5, std::nullopt}), (ContextUsage{5, 0}));
}

}  // namespace
}  // namespace korvane
