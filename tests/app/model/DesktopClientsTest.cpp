/*
 * Checks how the desktop bundles running in a fake workspace become a set of source names, and
 * that rechecking them announces a change to the panel model's observers only when that set
 * differs.
 */
#include "app/model/DesktopClients.h"

#include <gtest/gtest.h>

#include "app/model/ModelHarness.h"
#include "support/FakeWorkspace.h"

namespace korvane {
namespace {

TEST(DesktopClients, EverySourceOfARunningBundleRunsAndEachBundleIsAskedOnce) {
    struct Case {
        std::set<std::string> bundles;
        std::set<std::string> running;
    };
    const Case cases[] = {
        {{}, {}},
        {{"com.anthropic.claudefordesktop"}, {"Claude Chat", "Claude Code"}},
        {{"com.openai.codex", "com.moonshot.kimichat"}, {"Codex", "Kimi"}},
        // A bundle outside the table is nobody's.
        {{"org.example.other"}, {}},
    };
    for (const Case& c : cases) {
        testing::FakeWorkspace workspace;
        workspace.runningBundles = c.bundles;
        EXPECT_EQ(runningClients(workspace), c.running);
        std::set<std::string> distinct;
        for (const auto& [source, bundle] : AgentDiagnostics::desktopBundles())
            distinct.insert(bundle);
        // Two sources can share one bundle, as the Claude pair does, so the expected count is of
        // distinct bundles, not table entries. It holds for an empty desktop too.
        EXPECT_EQ(workspace.runningChecks, int(distinct.size()));
    }
}

TEST(DesktopClients, AnUnchangedDesktopLeavesTheModelUnannounced) {
    testing::ModelHarness h;
    // Runs before the observer is added, so whatever the model announces here stays out of
    // `changes`.
    h.turn();
    std::vector<PanelModel::Changes> changes;
    h.model.addObserver([&](const PanelModel::Changes& c) { changes.push_back(c); });
    testing::FakeWorkspace workspace;
    recheckRunningClients(h.model, workspace);
    h.turn();
    EXPECT_TRUE(changes.empty());

    workspace.runningBundles = {"com.deepseek.dsh"};
    recheckRunningClients(h.model, workspace);
    h.turn();
    EXPECT_EQ(h.model.runningClients(), (std::set<std::string>{"DeepSeek Harness"}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].contains(PanelField::runningClients));
    // Same bundles as before, so the count must stay at one.
    recheckRunningClients(h.model, workspace);
    h.turn();
    EXPECT_EQ(changes.size(), 1u);
}

}  // namespace
}  // namespace korvane
