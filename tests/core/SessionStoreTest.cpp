/*
 * Feeds the store events, nearly all of one session, and checks which are accepted, which raise an
 * alert, and how the revision and the history of past turns move. What is already stored decides
 * the fate of the next event, so the order of apply() calls within a test matters. Each test, and
 * each row of the alert table, starts with a new store.
 */
#include "core/SessionStore.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Events made here share the key "Codex:s1", so each updates the same session unless a test
// changes it.
AgentEvent event(std::string turn, Phase phase, Date date = 100) {
    AgentEvent e;
    e.source = "Codex";
    e.session = "s1";
    e.date = date;
    e.phase = phase;
    e.turn = std::move(turn);
    return e;
}

TEST(SessionStore, AlertsOnlyForTopLevelWaitDoneOrFailInANewTurnOrPhase) {
    struct Case {
        const char* name;
        AgentEvent stored;
        AgentEvent incoming;
        bool alert;
    };
    AgentEvent child = event("A", Phase::waiting, 101);
    // Without a parent, this change from running to waiting would be of the alerting kind.
    child.parent = "p";
    AgentEvent newDetail = event("A", Phase::done, 101);
    newDetail.detail = "more";
    // An alert needs a new turn or a new phase. Done in A followed by done in B alerts; done in A
    // followed by done in A with more detail does not, though the record is still stored.
    const Case cases[] = {
        {"new turn done", event("A", Phase::running), event("B", Phase::done, 101), true},
        {"done again in a new turn", event("A", Phase::done), event("B", Phase::done, 101), true},
        {"same turn, new detail", event("A", Phase::done), newDetail, false},
        {"child waiting", event("A", Phase::running), child, false},
        {"interrupted", event("A", Phase::waiting), event("A", Phase::interrupted, 101), false},
        {"empty stored turn, phase change", event("", Phase::running), event("X", Phase::done, 101),
         true},
        {"failed", event("A", Phase::running), event("A", Phase::failed, 101), true},
        {"back to running", event("A", Phase::waiting), event("A", Phase::running, 101), false},
    };
    for (const auto& c : cases) {
        SessionStore store;
        EXPECT_FALSE(store.apply(c.stored)) << c.name << ": first sight never alerts";
        EXPECT_EQ(store.apply(c.incoming), c.alert) << c.name;
        EXPECT_EQ(store.sessions().at("Codex:s1"), c.incoming) << c.name;
        // Both records were accepted and each raised the revision, whether or not it alerted.
        EXPECT_EQ(store.revision(), 2u) << c.name;
    }
}

TEST(SessionStore, OlderRecordsAndSupersededTurnsAreRefused) {
    SessionStore store;
    store.apply(event("A", Phase::running, 100));
    // Date 99 is older than the stored 100, so the event is refused although its phase is new, and
    // the revision stays at 1.
    EXPECT_FALSE(store.isCurrent(event("A", Phase::done, 99)));
    EXPECT_FALSE(store.apply(event("A", Phase::done, 99)));
    EXPECT_EQ(store.revision(), 1u);

    AgentEvent sameDate = event("A", Phase::running, 100);
    sameDate.detail = "new";
    // An equal date is still current; only an older one is refused.
    EXPECT_TRUE(store.isCurrent(sameDate));
    store.apply(sameDate);
    EXPECT_EQ(store.sessions().at("Codex:s1").detail, "new");

    // Replacing turn A by B moves A into the session's history.
    store.apply(event("B", Phase::running, 110));
    EXPECT_EQ(store.previousTurns().at("Codex:s1"), std::set<std::string>{"A"});
    // A date of 200 is newer than the stored 110, but a turn in the history cannot come back.
    EXPECT_FALSE(store.isCurrent(event("A", Phase::done, 200)));
    // An empty turn is not in the history, so the newer date is enough.
    EXPECT_TRUE(store.isCurrent(event("", Phase::done, 200)));
}

TEST(SessionStore, EmptyStoredTurnRecordsNoHistory) {
    SessionStore store;
    store.apply(event("", Phase::running));
    // Replacing an empty turn leaves no history, not even an empty entry for the session.
    store.apply(event("X", Phase::done, 101));
    EXPECT_TRUE(store.previousTurns().empty());
}

TEST(SessionStore, SameRecordTwiceRaisesRevisionOnce) {
    SessionStore store;
    store.apply(event("A", Phase::running));
    store.apply(event("A", Phase::running));
    EXPECT_EQ(store.revision(), 1u);
}

TEST(SessionStore, RetainDropsSessionsWithTheirTurnHistory) {
    SessionStore store;
    // With nothing to drop, the revision must not move.
    store.retain({});
    EXPECT_EQ(store.revision(), 0u);
    store.apply(event("A", Phase::running));
    // Puts A into the history of s1, which the last checks need.
    store.apply(event("B", Phase::running, 101));
    AgentEvent other = event("Z", Phase::idle);
    other.session = "s2";
    store.apply(other);
    uint64_t before = store.revision();

    // Keeping an id the store has never seen adds nothing and does not count as a change.
    store.retain({"Codex:s1", "Codex:s2", "Codex:unknown"});
    EXPECT_EQ(store.revision(), before);

    // Drops s1 with its history and its stored date, so even an event dated 1 is current
    // afterwards.
    store.retain({"Codex:s2"});
    EXPECT_EQ(store.revision(), before + 1);
    EXPECT_EQ(store.sessions().count("Codex:s1"), 0u);
    EXPECT_TRUE(store.previousTurns().empty());
    // The forgotten session's old turn is accepted again.
    EXPECT_TRUE(store.isCurrent(event("A", Phase::running, 1)));
}

}  // namespace
}  // namespace korvane
