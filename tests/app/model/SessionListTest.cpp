/*
 * Drives SessionList::update through successive reads and checks both what it returns and what the
 * list keeps. Each test first feeds a baseline update and then changes the input, because what is
 * new or has changed is judged against the state left by earlier calls. Inputs supplies the
 * settings and the request queue and records dismissed keys, while the resuming set belongs to the
 * test and is carried from call to call. Event dates are offsets from a fixed kNow, so the real
 * clock plays no part.
 */
#include "app/model/SessionList.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const Date kNow = dateFromUnix(1.76e9);

AgentEvent session(std::string id, Phase phase, Date date, std::string turn = "",
                   std::string source = "Codex") {
    AgentEvent e;
    e.source = std::move(source);
    e.session = std::move(id);
    e.phase = phase;
    e.date = date;
    e.turn = std::move(turn);
    return e;
}

// The model's side of an update: its settings and its request queue.
struct Inputs {
    // queued holds session keys such as Codex:a, while disabled and issues are keyed by the source
    // name alone, such as OpenCode or Kimi.
    std::set<std::string> paused, disabled, unread, queued;
    std::map<std::string, SourceIssue> issues;
    std::map<std::string, double> archive;
    std::vector<std::string> dismissed;

    // Both callbacks capture this, so the Inputs object must outlive the update it is passed to.
    // Tests call get() afresh for each update, after changing the members.
    SessionUpdateInputs get() {
        return SessionUpdateInputs{
            .paused = paused,
            .disabled = disabled,
            .sourceIssues = issues,
            .archiveDates = archive,
            .unread = unread,
            .hasRequest = [this](const std::string& key) { return queued.contains(key); },
            .dismissRequests = [this](const std::string& key) { dismissed.push_back(key); },
            .now = kNow,
        };
    }
};

TEST(SessionList, AQueuedRequestKeepsTheHookEventAgainstItsOwnTurn) {
    struct Row {
        const char* name;
        std::string diskTurn;
        Phase diskPhase;
        bool dismissed;
        bool diskWins;
    };
    const Row rows[] = {
        {"same turn, running: the hook event and request stay", "t1", Phase::running, false, false},
        {"same turn, waiting", "t1", Phase::waiting, false, false},
        {"done cancels the requests", "t1", Phase::done, true, true},
        {"interrupted cancels the requests", "t1", Phase::interrupted, true, true},
        {"failed cancels the requests", "t1", Phase::failed, true, true},
        {"a new turn cancels the requests", "t2", Phase::running, true, true},
        {"an empty disk turn is no new turn", "", Phase::running, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionList list;
        Inputs in;
        std::set<std::string> resuming;
        in.queued = {"Codex:a"};
        AgentEvent hook = session("a", Phase::waiting, kNow - 10, "t1");
        // The hook event is planted in recent() by hand. The update with an empty disk read then
        // puts it in the store, so the second update has a stored event to weigh the disk event
        // against.
        list.recent()["Codex:a"] = hook;
        list.update({}, nullptr, in.get(), resuming);

        // The disk event is newer than the hook event (kNow - 5 against kNow - 10), so the rows
        // where the hook event stays show that a later date alone does not let the disk win.
        AgentEvent disk = session("a", row.diskPhase, kNow - 5, row.diskTurn);
        SessionUpdate out = list.update({disk}, nullptr, in.get(), resuming);
        EXPECT_EQ(in.dismissed,
                  row.dismissed ? std::vector<std::string>{"Codex:a"} : std::vector<std::string>{});
        EXPECT_EQ(list.recent().contains("Codex:a"), !row.diskWins);
        ASSERT_EQ(list.store().sessions().size(), 1u);
        EXPECT_EQ(list.store().sessions().at("Codex:a"), row.diskWins ? disk : hook);
        // The result carries a list only when the stored sessions changed. Where the hook event
        // stays, the store equals what the first update left, so sessions is empty.
        EXPECT_EQ(out.sessions.has_value(), row.diskWins);
    }
}

TEST(SessionList, ResumedSourcesWaitForAReadWithoutAnIssue) {
    SessionList list;
    Inputs in;
    std::set<std::string> resuming = {"Kimi"};
    in.issues["Kimi"] = SourceIssue{};
    // This baseline has no sessions, which makes k new in the next call, and the issue set for
    // Kimi keeps it in resuming.
    list.update({}, nullptr, in.get(), resuming);

    // A new waiting session of a resumed source is not marked while its read fails.
    SessionUpdate failed = list.update({session("k", Phase::waiting, kNow - 5, "", "Kimi")},
                                       nullptr, in.get(), resuming);
    EXPECT_FALSE(failed.candidate);
    EXPECT_FALSE(failed.unread);
    EXPECT_EQ(resuming, std::set<std::string>{"Kimi"});

    // An update for a hook request trims nothing.
    in.issues.clear();
    AgentEvent hook = session("h", Phase::running, kNow - 1);
    // The issue is gone now, yet Kimi stays in resuming because a hook event is passed; only the
    // same call with a null hook, further down, takes it out.
    list.update({session("k", Phase::waiting, kNow - 5, "", "Kimi")}, &hook, in.get(), resuming);
    EXPECT_EQ(resuming, std::set<std::string>{"Kimi"});

    list.update({session("k", Phase::waiting, kNow - 5, "", "Kimi")}, nullptr, in.get(), resuming);
    EXPECT_TRUE(resuming.empty());

    // Without resuming, a new waiting session is marked and becomes the candidate; a new
    // running one is not.
    SessionUpdate fresh = list.update({session("k", Phase::waiting, kNow - 5, "", "Kimi"),
                                       session("r", Phase::running, kNow - 2, "", "Kimi"),
                                       session("w", Phase::waiting, kNow - 1, "", "Kimi")},
                                      nullptr, in.get(), resuming);
    // k was already waiting in the earlier calls, so it is not new here. Of the two new sessions r
    // is running, which leaves w as both the candidate and the single unread id.
    ASSERT_TRUE(fresh.candidate);
    EXPECT_EQ(fresh.candidate->id(), "Kimi:w");
    EXPECT_EQ(fresh.unread, std::set<std::string>{"Kimi:w"});
}

TEST(SessionList, DisabledSourcesAndChildrenNeverMarkOrAlert) {
    SessionList list;
    Inputs in;
    in.disabled = {"OpenCode"};
    std::set<std::string> resuming;
    AgentEvent child = session("c", Phase::running, kNow - 9);
    child.parent = "p";
    list.update({child, session("o", Phase::running, kNow - 9, "", "OpenCode")}, nullptr, in.get(),
                resuming);
    // The child goes from running to waiting and the OpenCode session from running to done. The
    // list therefore changes and out.sessions is set, but neither change gives a candidate or an
    // unread mark.
    child.phase = Phase::waiting;
    child.date = kNow - 1;
    SessionUpdate out = list.update({child, session("o", Phase::done, kNow - 1, "", "OpenCode")},
                                    nullptr, in.get(), resuming);
    EXPECT_FALSE(out.candidate);
    EXPECT_FALSE(out.unread);
    ASSERT_TRUE(out.sessions);
    // The grouping is read after the result is handed back through setSessions. Its key joins the
    // child's source and parent, Codex and p, so the child is still listed although it raises no
    // alert.
    list.setSessions(*out.sessions);
    EXPECT_EQ(list.childrenByParent().at("Codex:p").size(), 1u);
}

}  // namespace
}  // namespace korvane
