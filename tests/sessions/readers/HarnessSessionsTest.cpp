// The DeepSeek Harness walk: which session folders are read, which log of a session, archived
// sessions, sub-agents, one record per id, and the folders and links it refuses.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "sessions/LocalMonitor.h"
#include "sessions/readers/HarnessSessions.h"
#include "support/FixtureHome.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

using testing::FixtureHome;
namespace harness = testing::harness;

// A fixed clock: write() sets each log's modification time to kNow minus an age in seconds, and
// monitor.read gets the same value, so the expected dates don't depend on when the tests run.
constexpr Date kNow = 800000000;

enum class Log { plain, zstd };

// The two names differ, so one session folder can hold both forms of its log at once; the
// preference test relies on that.
std::string logName(Log kind) {
    return kind == Log::zstd ? "session.v4.jsonl.zstd" : "session.v4.jsonl";
}

// The turn is opened and calls a tool but has no end, which is what makes the phase running. The
// turn number comes back as text in AgentEvent::turn, so two copies of one session can be told
// apart by it.
std::string running(const std::string& id, int64_t turn = 1) {
    return harness::header(id) + harness::turnStart(turn) +
           harness::toolCall(turn, "read_file", "call_1");
}

// The end kind decides the phase the tests expect: "completed" gives done, "error" gives failed
// and "max-tokens" gives interrupted.
std::string finished(const std::string& id, const char* kind) {
    return harness::header(id) + harness::turnStart(1) + harness::turnEnd(1, kind);
}

// Depth 1 and a parent id together make the session a sub-agent; either one alone leaves it
// top-level. The turn start is needed because a log with just a header isn't listed at all.
std::string child(const std::string& id, const std::string& parent) {
    return harness::header(id, "/home/user/work/app", 1, parent) + harness::turnStart(1);
}

class HarnessHome : public ::testing::Test {
  protected:
    HarnessHome() : monitor(home.path(), readers()) {}
    // Hands the monitor a single reader and keeps a raw pointer to it, so tests can call that
    // reader directly and look into its cache. The pointer must be taken before the move, which
    // leaves `owned` null.
    LocalMonitor::Readers readers() {
        LocalMonitor::Readers all;
        auto owned = std::make_unique<HarnessSessions>();
        reader = owned.get();
        all["DeepSeek Harness"] = std::move(owned);
        return all;
    }

    // Writes the log of a session (zstd frames for Log::zstd), modified `age` seconds ago.
    std::string write(const std::string& project, const std::string& id, const std::string& lines,
                      Log kind = Log::plain, double age = 60) {
        std::string relative = folder(project, id) + "/" + logName(kind);
        home.write(relative, kind == Log::zstd ? harness::zstdFrames(lines, 2) : lines);
        // Must follow the write, which would otherwise leave the current time as the modification
        // time. With the default age, logs written without one are all dated kNow - 60.
        home.setModified(relative, kNow - age);
        return home.at(relative);
    }
    static std::string folder(const std::string& project, const std::string& id) {
        return ".dsh/sessions/" + project + "/" + id;
    }
    // Takes the raw text rather than a list of ids, so that malformed documents can be written
    // too.
    void archive(const std::string& document) {
        home.write(".dsh/storages/workspace.json", document);
    }

    // The walk's records by session id; fails the test when the walk fails.
    std::map<std::string, AgentEvent> walk() {
        auto sessions = reader->read(home.path());
        EXPECT_TRUE(sessions);
        std::map<std::string, AgentEvent> out;
        // EXPECT_TRUE doesn't stop the test, so this return keeps a failed result from being
        // dereferenced below.
        if (!sessions) return out;
        for (const auto& event : *sessions) {
            // Checked before the insertion, since the map would silently overwrite a second record
            // with the same id.
            EXPECT_FALSE(out.count(event.session)) << event.session;
            out[event.session] = event;
        }
        return out;
    }
    // Runs a fresh walk on each call. The ids come out in the map's byte order, so expected lists
    // are written sorted, whatever order the folders were visited in.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& [id, event] : walk())
            out.push_back(id);
        return out;
    }

    // Declaration order matters here. `home` must exist before its path is passed to the monitor,
    // and `reader` must be initialised before readers() assigns it; declared after `monitor`, it
    // would be reset to null.
    FixtureHome home;
    HarnessSessions* reader = nullptr;
    LocalMonitor monitor;
};

TEST_F(HarnessHome, SessionsWithTurnActivityAreListedWithTheirLink) {
    struct Case {
        const char* id;
        std::string lines;
        std::optional<Phase> phase;  // none: not listed
    };
    const Case cases[] = {
        {"ses_running", running("ses_running"), Phase::running},
        {"ses_waiting",
         harness::header("ses_waiting") + harness::turnStart(2) + harness::approvalAsked(2, "a1"),
         Phase::waiting},
        {"ses_done", harness::header("ses_done") + harness::turn(3, 400), Phase::done},
        {"ses_failed", finished("ses_failed", "error"), Phase::failed},
        {"ses_interrupted", finished("ses_interrupted", "max-tokens"), Phase::interrupted},
        {"ses_header_only", harness::header("ses_header_only"), std::nullopt},
        {"ses_no_header", harness::turnStart(1) + harness::toolCall(1, "bash", "c"), std::nullopt},
        {"ses_other_header", running("ses_someone_else"), std::nullopt},
    };
    // Cases alternate between two projects and each gets its own age, 30 plus its index. For
    // example, ses_done has index 2, so it lands in proj-a with age 32.
    for (size_t i = 0; i < std::size(cases); ++i)
        write(i % 2 ? "proj-b" : "proj-a", cases[i].id, cases[i].lines, Log::plain,
              30 + static_cast<double>(i));

    auto sessions = walk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto it = sessions.find(c.id);
        // An assertion rather than an expectation: a mismatch ends the test before `it` could be
        // dereferenced at the end of the map.
        ASSERT_EQ(it != sessions.end(), c.phase.has_value());
        if (!c.phase) continue;
        const AgentEvent& e = it->second;
        EXPECT_EQ(e.phase, *c.phase);
        EXPECT_EQ(e.source, "DeepSeek Harness");
        EXPECT_EQ(e.destination, "dsh://open");
        EXPECT_EQ(e.project, "/home/user/work/app");
        EXPECT_FALSE(e.parent);
    }
    // Five of the eight cases have a phase. The total also catches a record the loop can't see,
    // such as ses_other_header being listed under the id in its header, ses_someone_else.
    EXPECT_EQ(sessions.size(), 5u);
    EXPECT_EQ(sessions.at("ses_interrupted").detail, "Достигнут лимит ответа");
    EXPECT_EQ(sessions.at("ses_done").date, kNow - 32);  // the log's modification time
}

TEST_F(HarnessHome, TheCompressedLogIsPreferredOverThePlainOne) {
    // Both logs of ses_both have the same age and the plain one is written last, so neither time
    // nor writing order can explain the choice. The phase shows which was read: done from the
    // compressed log, running from the plain one.
    write("p", "ses_both", finished("ses_both", "completed"), Log::zstd);
    write("p", "ses_both", running("ses_both"), Log::plain);
    write("p", "ses_zstd", finished("ses_zstd", "error"), Log::zstd);
    auto sessions = walk();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions.at("ses_both").phase, Phase::done);
    EXPECT_EQ(sessions.at("ses_zstd").phase, Phase::failed);
}

// The child's id isn't in the archived list; it drops out because its parent is not listed. The id
// ses_gone has no folder and must do no harm.
TEST_F(HarnessHome, ArchivedSessionsAreNotReadAndTheirSubAgentsGoWithThem) {
    const std::string archivedLog = write("p", "ses_old", running("ses_old"));
    write("p", "ses_old_child", child("ses_old_child", "ses_old"));
    write("p", "ses_new", running("ses_new"));
    archive(R"({"global":{"archivedSessionIds":["ses_old","ses_gone"]}})");
    EXPECT_EQ(ids(), std::vector<std::string>{"ses_new"});
    // Absence from the cache shows that the archived log was skipped before reading, not filtered
    // out of the results afterwards.
    EXPECT_FALSE(reader->cache().entries().count(archivedLog));
}

// Each document names ses_a in some form, yet it must stay listed. In the first, a single entry
// that isn't a string voids the whole list, valid id included.
TEST_F(HarnessHome, AWorkspaceDocumentOfAnotherShapeArchivesNothing) {
    write("p", "ses_a", running("ses_a"));
    const char* documents[] = {
        R"({"global":{"archivedSessionIds":["ses_a",7]}})",
        R"({"global":{"archivedSessionIds":"ses_a"}})",
        R"({"global":["ses_a"]})",
        R"({"archivedSessionIds":["ses_a"]})",
        R"(["ses_a"])",
        R"({"global":{"archivedSessionIds":["ses_a"]})",  // cut off
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        archive(document);
        EXPECT_EQ(ids(), std::vector<std::string>{"ses_a"});
    }
}

// Eight sessions are written and five remain. Parents are matched by id across projects, so the
// child in q is kept. A parent with a header but no turn isn't listed, and its child goes with it,
// just like a child whose parent has no folder.
TEST_F(HarnessHome, SubAgentsAreListedOnlyUnderAListedParent) {
    write("p", "ses_parent", running("ses_parent"));
    write("p", "ses_child", child("ses_child", "ses_parent"));
    write("q", "ses_child_elsewhere", child("ses_child_elsewhere", "ses_parent"));
    write("p", "ses_idle_parent", harness::header("ses_idle_parent"));
    write("p", "ses_child_of_idle", child("ses_child_of_idle", "ses_idle_parent"));
    write("p", "ses_orphan", child("ses_orphan", "ses_missing"));
    // Depth above 0 without a parent id, or a parent id at depth 0: a top-level session.
    write("p", "ses_no_parent_id",
          harness::header("ses_no_parent_id", "/w", 2, std::nullopt) + harness::turnStart(1));
    // The parent id names a session that doesn't exist. Were it honoured at depth 0, this session
    // would be dropped as an orphan.
    write("p", "ses_depth_zero",
          harness::header("ses_depth_zero", "/w", 0, "ses_missing") + harness::turnStart(1));

    auto sessions = walk();
    EXPECT_EQ(ids(), (std::vector<std::string>{"ses_child", "ses_child_elsewhere", "ses_depth_zero",
                                               "ses_no_parent_id", "ses_parent"}));
    EXPECT_EQ(sessions.at("ses_child").parent, "ses_parent");
    EXPECT_FALSE(sessions.at("ses_no_parent_id").parent);
    EXPECT_FALSE(sessions.at("ses_depth_zero").parent);
}

// In each pair the copy in project a has turn 1 and the one in b has turn 2, so the turn in the
// result names the winner. A smaller age means a later log: 10 beats 20.
TEST_F(HarnessHome, TheSameIdInTwoProjectsGivesTheLaterLog) {
    // Newer in the folder met first.
    write("a", "ses_newer_first", running("ses_newer_first", 1), Log::plain, 10);
    write("b", "ses_newer_first", running("ses_newer_first", 2), Log::plain, 20);
    // Newer in the folder met last.
    write("a", "ses_newer_last", running("ses_newer_last", 1), Log::plain, 20);
    write("b", "ses_newer_last", running("ses_newer_last", 2), Log::plain, 10);
    // Equal times: the one met later.
    write("a", "ses_tie", running("ses_tie", 1), Log::plain, 10);
    write("b", "ses_tie", running("ses_tie", 2), Log::plain, 10);
    // An idle copy never replaces a listed one.
    write("a", "ses_idle_copy", running("ses_idle_copy", 1), Log::plain, 20);
    // The idle copy is the newer one, at age 10 against 20, so choosing by time before checking
    // for activity would lose the session.
    write("b", "ses_idle_copy", harness::header("ses_idle_copy"), Log::plain, 10);

    auto sessions = walk();
    ASSERT_EQ(sessions.size(), 4u);
    EXPECT_EQ(sessions.at("ses_newer_first").turn, "1");
    EXPECT_EQ(sessions.at("ses_newer_last").turn, "2");
    EXPECT_EQ(sessions.at("ses_tie").turn, "2");
    EXPECT_EQ(sessions.at("ses_idle_copy").turn, "1");
}

TEST_F(HarnessHome, SessionIdsOfUpTo160CharactersAreRead) {
    // The two ids sit on either side of the limit: 160 is accepted and 161 is skipped.
    const std::string longest(160, 'a'), tooLong(161, 'b');
    // Characters, not bytes: 160 characters in 220 bytes.
    std::string accented(100, 'c');
    for (int i = 0; i < 60; ++i)
        accented += "é";
    // The accented id is 100 one-byte letters plus 60 letters of two bytes each in UTF-8, so a
    // limit counted in bytes would reject it.
    for (const auto& id : {longest, tooLong, accented})
        write("p", id, running(id));
    EXPECT_EQ(ids(), (std::vector<std::string>{longest, accented}));
}

// Links are tried at each level of the walk: project folder, session folder and log file. The
// targets under "outside" are valid active sessions, so they would show up if a link were
// followed.
TEST_F(HarnessHome, LinksOutOfTheSessionsFolderAreNotFollowed) {
    home.write("outside/proj/ses_far/session.v4.jsonl", running("ses_far"));
    home.write("outside/ses_out/session.v4.jsonl", running("ses_out"));
    home.write("outside/ses_fallback.zstd", harness::zstdFrame(finished("ses_fallback", "error")));
    home.symlink(".dsh/sessions/linked-project", home.at("outside/proj"));
    home.mkdir(".dsh/sessions/p");
    home.symlink(".dsh/sessions/p/ses_out", home.at("outside/ses_out"));
    // A log linked out is passed over for the other candidate.
    write("p", "ses_fallback", running("ses_fallback"));
    // This takes the preferred name, so the compressed log would win if it were accepted. It would
    // give failed; the expected running phase proves the plain log was read instead.
    home.symlink(folder("p", "ses_fallback") + "/session.v4.jsonl.zstd",
                 home.at("outside/ses_fallback.zstd"));
    // A log linked inside its folder is chosen, and then never read, having no stamp.
    home.write(folder("p", "ses_inner") + "/old.zstd",
               harness::zstdFrame(finished("ses_inner", "completed")));
    write("p", "ses_inner", running("ses_inner"));
    // The plain log beside it is a valid running session, yet ses_inner is absent from the result:
    // once the link is chosen, there is no falling back.
    home.symlink(folder("p", "ses_inner") + "/session.v4.jsonl.zstd", "old.zstd");
    // A project linked to another one inside the folder lists its sessions once.
    write("q", "ses_q", running("ses_q"));
    home.symlink(".dsh/sessions/r-alias", "q");

    auto sessions = walk();
    EXPECT_EQ(ids(), (std::vector<std::string>{"ses_fallback", "ses_q"}));
    EXPECT_EQ(sessions.at("ses_fallback").phase, Phase::running);
    // Cache keys are the paths of the logs read, so a key outside the sessions folder would reveal
    // a followed link even if no record came of it. Calling rfind with position 0 is a starts-with
    // test.
    for (const auto& [path, entry] : reader->cache().entries())
        EXPECT_EQ(path.rfind(home.at(".dsh/sessions/"), 0), 0u) << path;
}

TEST(HarnessSessions, ALinkedSessionsFolderIsReadWhereverItPoints) {
    // One target lies inside .dsh and the other outside it, so the result can't depend on the link
    // staying within .dsh.
    const char* targets[] = {".dsh/store/sessions", "elsewhere/sessions"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        FixtureHome home;
        const std::string folder(target);
        home.write(folder + "/p/ses_a/session.v4.jsonl", running("ses_a"));
        // Entries are checked against the resolved folder: what lies outside it is skipped,
        // the unresolved ".dsh/sessions" included.
        home.write("outside/ses_out/session.v4.jsonl", running("ses_out"));
        home.symlink(folder + "/p/ses_out", home.at("outside/ses_out"));
        home.write(".dsh/other/ses_back/session.v4.jsonl", running("ses_back"));
        // This link leads back into .dsh but outside the resolved sessions folder, so ses_back
        // must be skipped for both targets.
        home.symlink(folder + "/back", home.at(".dsh/other"));
        home.symlink(".dsh/sessions", home.at(target));
        HarnessSessions reader;
        auto sessions = reader.read(home.path());
        ASSERT_TRUE(sessions);
        ASSERT_EQ(sessions->size(), 1u);
        EXPECT_EQ(sessions->at(0).session, "ses_a");
        for (const auto& [path, entry] : reader.cache().entries())
            EXPECT_EQ(path.rfind(*resolvePath(home.at(target)) + "/", 0), 0u) << path;
    }
}

// Each decoy fails at a different step: a file in place of a project, a file in place of a
// session, a folder with no log, a directory bearing the log's name, and a dot-named project whose
// log is otherwise valid.
TEST_F(HarnessHome, PlainFilesAndFoldersWithoutALogArePassedOver) {
    home.write(".dsh/sessions/notes.txt", "not a project");
    home.write(".dsh/sessions/p/stray.json", "{}");
    home.mkdir(folder("p", "ses_empty"));
    home.mkdir(folder("p", "ses_dir") + "/session.v4.jsonl");
    home.write(".dsh/sessions/.hidden/ses_hidden/session.v4.jsonl", running("ses_hidden"));
    write("p", "ses_a", running("ses_a"));
    EXPECT_EQ(ids(), std::vector<std::string>{"ses_a"});
}

TEST(HarnessSessions, NoSessionsFolderReadsAsEmptyWithoutAnIssue) {
    struct Case {
        const char* name;
        void (*build)(FixtureHome&);
    };
    const Case cases[] = {
        {"no .dsh", [](FixtureHome&) {}},
        {"no sessions folder", [](FixtureHome& h) { h.mkdir(".dsh/storages"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        c.build(home);
        LocalMonitor monitor(home.path());
        SourceChanges changes;
        // This monitor is built without the fixture's reader map, so naming the source limits the
        // read to the one under test.
        changes.sources = {"DeepSeek Harness"};
        EXPECT_TRUE(monitor.read(changes, {}, kNow, Force::no).empty());
        // Checked after the read. An absent folder is an ordinary empty result, unlike a folder
        // that exists but can't be listed, which fails as unavailable.
        EXPECT_TRUE(monitor.issues().empty());
    }
}

// Goes through the monitor rather than walk(), reading twice with the same changes, so the second
// read has to notice the removed folder by itself.
TEST_F(HarnessHome, TheCacheKeepsOnlyTheLogsOfTheLastWalk) {
    const std::string kept = write("p", "ses_a", running("ses_a"));
    const std::string gone = write("p", "ses_b", running("ses_b"));
    SourceChanges changes;
    changes.sources = {"DeepSeek Harness"};
    EXPECT_EQ(monitor.read(changes, {}, kNow, Force::no).size(), 2u);
    // Without this check the last expectation would also pass if the log had never been cached.
    EXPECT_TRUE(reader->cache().entries().count(gone));
    home.remove(folder("p", "ses_b"));
    EXPECT_EQ(monitor.read(changes, {}, kNow, Force::no).size(), 1u);
    EXPECT_TRUE(reader->cache().entries().count(kept));
    EXPECT_FALSE(reader->cache().entries().count(gone));
}

// How the walk ends for a user who cannot list the folder; as root, it runs in a child that
// dropped to nobody, since root lists every folder. 0: failed as unavailable, 1: listed
// `count` sessions.
int walkUnprivileged(HarnessSessions& reader, const std::string& home, size_t count) {
    constexpr uid_t kNobody = 65534;
    // Dropping root can't be undone, so it happens in a child and the parent keeps its rights for
    // later chmod calls. The child works on a copy of the reader, so what it caches is lost and
    // the next call starts from the parent's unchanged state.
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Groups go first, then the group id, then the user id: once the user id is dropped, the
        // process may no longer change the others. Any failure exits with 2, so a walk still
        // running as root can't pass for an unprivileged one.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
             setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(2);
        auto sessions = reader.read(home);
        // _exit skips the exit handlers and buffered output inherited from the test process. Code
        // 3 means a different number of sessions was listed, and 4 means a failure other than
        // unavailable.
        if (sessions) _exit(sessions->size() == count ? 1 : 3);
        _exit(sessions.error() == MonitorFailure::unavailable ? 0 : 4);
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends, so the wait is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1, as a failed fork does, which matches neither outcome
    // the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(HarnessHome, AProjectFolderThatCannotBeListedFailsTheWalk) {
    write("a", "ses_a", running("ses_a"));
    home.mkdir("outside/locked");
    home.symlink(".dsh/sessions/linked", home.at("outside/locked"));
    // The unprivileged child must be able to enter the home folder; otherwise the walk would fail
    // there and not at the folder under test.
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(home.at("outside/locked").c_str(), 0), 0);
    // A locked folder outside is never listed.
    EXPECT_EQ(walkUnprivileged(*reader, home.path(), 1), 1);

    // Written while the folder is still open, since without root nothing could be created in it
    // once its mode is 0.
    write("b", "ses_b", running("ses_b"));
    ASSERT_EQ(chmod(home.at(".dsh/sessions/b").c_str(), 0), 0);
    // The count of 2 tells the wrong outcomes apart: 1 would mean that both sessions were listed,
    // and 3 that the locked project was quietly left out.
    EXPECT_EQ(walkUnprivileged(*reader, home.path(), 2), 0);
    // Restores access so that the folders can be listed and removed again without root.
    chmod(home.at(".dsh/sessions/b").c_str(), 0755);
    chmod(home.at("outside/locked").c_str(), 0755);
}

}  // namespace
}  // namespace korvane
