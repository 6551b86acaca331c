/*
 * Runs ClaudeChats against blob folders in a temporary home and checks which file it picks, opens
 * and keeps. A read walks the folders, stamps the candidate files, and takes its list from the
 * newest one that is a chat index. Stamps, selected path and rows persist between reads: unchanged
 * files are not opened again, and a failed read leaves all three as they were. Tests write a file
 * first and set its modification time afterwards, because that time decides the order. Failures
 * are told apart as busy, unsupported or unavailable.
 */
#include "sessions/claude_chat/ClaudeChats.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Paths.h"
#include "support/ChatBlobBuilder.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

// Relative to the home folder, so the same path works for writing through FixtureHome and, through
// home.at, for comparing absolute paths.
const std::string kBlobs = paths::homeRelative(paths::kClaudeChatBlobs);

// Returns the file as stored, without decoding it, because ClaudeChats decodes the blobs itself.
std::string fixture(const char* name) {
    const auto path = std::filesystem::path(KORVANE_FIXTURE_DIR) / "claude-chat" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string blob(std::string_view relative) {
    return kBlobs + "/" + std::string(relative);
}

// Names of the files opened in the watched folders since the last call.
class OpenedFiles {
  public:
    // The folders must exist already, since a watch cannot be added to a missing one. Watches are
    // not recursive: only files directly inside a listed folder are reported. The non-blocking
    // descriptor is what lets take() end once the queue is empty.
    explicit OpenedFiles(const std::vector<std::string>& folders)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        for (const std::string& folder : folders)
            EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_OPEN), 0) << folder;
    }
    // Closing the descriptor also removes its watches.
    ~OpenedFiles() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;

    // Empties the event queue, so each call returns only what was opened since the one before.
    std::vector<std::string> take() {
        std::vector<std::string> names;
        // The buffer is read through inotify_event pointers and needs their alignment. It must
        // also hold at least one event with the longest file name, or the read fails.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // With nothing queued a non-blocking read returns -1 with EAGAIN, which is the normal
            // way out of the loop.
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                // Opening a folder also raises an event, as the walk does. Those are dropped, as
                // are events without a name.
                if (!(event->mask & IN_ISDIR) && event->len) names.emplace_back(event->name);
                // Events vary in size: the name field after the header is event->len bytes long,
                // padding included, so the step must add it.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int m_fd;
};

// A failed read becomes a list that equals no expected one, so the comparison fails with a visible
// "<failed>" instead of looking like an empty result.
std::vector<std::string> sessions(const Expected<std::vector<AgentEvent>, MonitorFailure>& r) {
    std::vector<std::string> out;
    if (!r) return {"<failed>"};
    for (const AgentEvent& e : *r)
        out.push_back(e.session);
    return out;
}

// The conversations of index.blob in the order the parser returns them, sorted by uuid.
const std::vector<std::string> kIndexSessions = {
    "0a000000-0000-4000-8000-000000000002", "0e000000-0000-4000-8000-000000000005",
    "0f000000-0000-4000-8000-000000000006", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"};
const std::vector<std::string> kPlainSessions = {"2b000000-0000-4000-8000-000000000007"};

TEST(ClaudeChats, ReadsTheNewestChatIndex) {
    FixtureHome home;
    home.write(blob("1/00/10"), fixture("index.blob"));
    home.write(blob("1/00/11"), fixture("plain.blob"));
    home.write(blob("1/01/12"), fixture("other.blob"));
    // The times run against the names: 10 is newer than 11, so picking by file name would give the
    // wrong list.
    home.setModified(blob("1/00/10"), 2000);
    home.setModified(blob("1/00/11"), 1000);
    home.setModified(blob("1/01/12"), 3000);  // newest, but not the index

    ClaudeChats chats;
    auto first = chats.read(home.path());
    EXPECT_EQ(sessions(first), kIndexSessions);
    EXPECT_EQ(chats.selected(), home.at(blob("1/00/10")));
    // All three candidates are stamped, including the one that is not an index and the older one
    // that was not needed.
    EXPECT_EQ(chats.stamps().size(), 3u);
    EXPECT_EQ(first->at(0).source, "Claude Chat");

    // Only the time changes, not the content: at 2500 file 11 overtakes file 10 at 2000 and
    // becomes the selected one.
    home.setModified(blob("1/00/11"), 2500);
    EXPECT_EQ(sessions(chats.read(home.path())), kPlainSessions);
    EXPECT_EQ(chats.selected(), home.at(blob("1/00/11")));

    chats.reset();
    EXPECT_TRUE(chats.stamps().empty());
    EXPECT_FALSE(chats.selected());
    EXPECT_TRUE(chats.rows().empty());
}

TEST(ClaudeChats, UnchangedFilesAreNotOpenedAgain) {
    FixtureHome home;
    home.write(blob("1/00/10"), fixture("index.blob"));
    home.setModified(blob("1/00/10"), 2000);
    // Created after the first blob is written, because the folder to watch must exist.
    OpenedFiles opened({home.at(blob("1/00"))});
    ClaudeChats chats;
    // The sessions read, and the files the read opened (the fixture's own writes are
    // drained first).
    auto step = [&] {
        // Whatever the test itself opened while preparing files is thrown away, so the second
        // take() sees only the read.
        opened.take();
        auto result = sessions(chats.read(home.path()));
        return std::pair{result, opened.take()};
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(step(), std::pair(kIndexSessions, Names{"10"}));
    // Nothing changed, so the list comes from the kept rows and no file is opened.
    EXPECT_EQ(step(), std::pair(kIndexSessions, Names{}));

    // A newer file that is not the index is looked at once, then the cached list is kept.
    home.write(blob("1/00/20"), fixture("other.blob"));
    home.setModified(blob("1/00/20"), 3000);
    EXPECT_EQ(step(), std::pair(kIndexSessions, Names{"20"}));

    // An older new file is never opened: the unchanged selected file comes first.
    home.write(blob("1/00/30"), fixture("plain.blob"));
    home.setModified(blob("1/00/30"), 1000);
    EXPECT_EQ(step(), std::pair(kIndexSessions, Names{}));
    // The file that was never opened is stamped too.
    EXPECT_EQ(chats.stamps().size(), 3u);

    // The selected file rewritten is parsed again.
    home.write(blob("1/00/10"), fixture("plain.blob"));
    // The time is put back to 2000, so the rewrite has to be noticed by something other than the
    // modification time.
    home.setModified(blob("1/00/10"), 2000);
    EXPECT_EQ(step(), std::pair(kPlainSessions, Names{"10"}));

    // The selected file gone, and the others unchanged and never selected: nothing listed.
    home.remove(blob("1/00/10"));
    // File 30 holds a readable index, but its stamp has not changed since the last read, so it is
    // not opened and the list is empty.
    EXPECT_EQ(step(), std::pair(Names{}, Names{}));
    EXPECT_FALSE(chats.selected());
    EXPECT_EQ(chats.stamps().size(), 2u);
}

TEST(ClaudeChats, OnlyHexNamedRegularFilesOnTheThirdLevelAreCandidates) {
    FixtureHome home;
    const std::string index = fixture("index.blob");
    home.write(blob("1/00/10"), index);
    // Upper-case hex digits are accepted, and 16 characters is the longest name that passes.
    home.write(blob("A/fF/0123456789abcdef"), index);
    home.write(blob("1/00/0123456789abcdef0"), index);  // 17 characters
    home.write(blob("1/00/1g"), index);
    home.write(blob("1/00/.1"), index);
    home.write(blob("1/0x/10"), index);
    home.write(blob("1/00/14"), "");
    // The size limit is inclusive: one byte over 8 MiB is no candidate, while the next file with
    // exactly 8 MiB is.
    home.writeSized(blob("1/00/15"), 8 * 1024 * 1024 + 1, '\xFF');
    home.writeSized(blob("1/00/16"), 8 * 1024 * 1024, '\xFF');
    home.write(blob("17"), index);          // first level
    home.write(blob("1/18"), index);        // second level
    home.write(blob("1/00/19/1a"), index);  // fourth level
    home.write("outside/2/00/1b", index);
    home.symlink(blob("1/00/1c"), home.at(blob("1/00/10")));
    // A link is refused at each level: as a file above, here as a first-level folder and below as
    // a second-level one. The target holds a valid index, so following either folder link would
    // add a candidate.
    home.symlink(blob("2"), home.at("outside/2"));
    home.symlink(blob("1/01"), home.at("outside/2"));
    // Opening a FIFO for reading can block until a writer appears, so it must be ruled out by its
    // type.
    home.fifo(blob("1/00/1d"));
    // The other files carry the time of the test, so 5000 makes this one the oldest. It stays a
    // candidate, but the valid indexes come before it.
    home.setModified(blob("1/00/16"), 5000);

    ClaudeChats chats;
    auto result = chats.read(home.path());
    EXPECT_EQ(sessions(result), kIndexSessions);
    std::vector<std::string> candidates;
    // Stamps are visited in path order, which the expected list relies on. The prefix is cut off
    // together with the slash after it.
    for (const auto& [path, stamp] : chats.stamps())
        candidates.push_back(path.substr(home.at(kBlobs).size() + 1));
    EXPECT_EQ(candidates,
              (std::vector<std::string>{"1/00/10", "1/00/16", "A/fF/0123456789abcdef"}));

    // Listing a folder drops unsuitable names and links only. Empty and oversized files, folders
    // and FIFOs still appear here and are sorted out later in the walk.
    auto listed = ClaudeChats::children(home.at(blob("1/00")));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 6u);  // 10, 14, 15, 16, the folder 19 and the FIFO 1d
}

TEST(ClaudeChats, TheBlobFolderMustNotLieBehindALink) {
    FixtureHome home;
    home.write("real/" + blob("1/00/10"), fixture("index.blob"));
    const std::string linkedHome = home.at("linked-home");
    home.symlink("linked-home", home.at("real"));

    ClaudeChats chats;
    // A link above the home folder is fine; the rule concerns the folders below it.
    EXPECT_EQ(sessions(chats.read(linkedHome)), kIndexSessions);
    const auto before = chats.stamps();

    // Replace the IndexedDB folder, then the blob folder itself, by links to the real ones.
    const std::string indexedDb = paths::homeRelative(paths::kClaudeIndexedDb);
    // The data stays reachable at the same path, now through a link, so the link is the only
    // reason for the failure.
    std::filesystem::rename(home.at("real/" + indexedDb), home.at("moved"));
    home.symlink("real/" + indexedDb, home.at("moved"));
    auto behind = chats.read(home.at("real"));
    ASSERT_FALSE(behind);
    EXPECT_EQ(behind.error(), MonitorFailure::unavailable);

    // Removes the link and moves the real folder back, so the next step tests a link at the blob
    // folder alone.
    home.remove("real/" + indexedDb);
    std::filesystem::rename(home.at("moved"), home.at("real/" + indexedDb));
    std::filesystem::rename(home.at("real/" + kBlobs), home.at("moved"));
    home.symlink("real/" + kBlobs, home.at("moved"));
    auto linked = chats.read(home.at("real"));
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error(), MonitorFailure::unavailable);
    // Neither failure touched the state of the first read: stamps and rows are still there.
    EXPECT_EQ(chats.stamps(), before);
    // The rows are wrapped in an Expected only so that the sessions helper can take them.
    EXPECT_EQ(sessions(Expected<std::vector<AgentEvent>, MonitorFailure>(chats.rows())),
              kIndexSessions);

    // A blob "folder" that is a file cannot be listed.
    home.remove("real/" + kBlobs);
    home.write("real/" + kBlobs, "x");
    auto file = chats.read(home.at("real"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), MonitorFailure::unavailable);

    // No folder at all: empty, and the cached state is cleared.
    home.remove("real/" + kBlobs);
    // Unlike a link or a file in its place, a missing folder is a success with no sessions.
    auto none = chats.read(home.at("real"));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(chats.stamps().empty());
    EXPECT_FALSE(chats.selected());
    EXPECT_TRUE(chats.read(home.at("no-such-home"))->empty());
}

TEST(ClaudeChats, UndecodableCandidatesAreSkipped) {
    FixtureHome home;
    const std::string index = fixture("index.blob");
    home.write(blob("1/00/10"), fixture("plain.blob"));
    home.setModified(blob("1/00/10"), 1000);
    // Newer, but ends before 256 bytes of output: not recognised, not a failure.
    home.write(blob("1/00/20"), index.substr(0, 100));
    home.setModified(blob("1/00/20"), 2000);
    ClaudeChats chats;
    // The read goes on to the older file and succeeds. Compare the next test, where a file that
    // was recognised first makes the read fail.
    EXPECT_EQ(sessions(chats.read(home.path())), kPlainSessions);
}

TEST(ClaudeChats, TheChosenFileMustDecodeAndHoldStill) {
    const std::string index = fixture("index.blob");
    std::string shorter = index;
    shorter[3] = static_cast<char>(shorter[3] - 1);  // declares one byte less than it holds
    testing::V8Writer miscounted;
    // One property is written but two are declared, so the blob around it is sound and only the
    // parse fails.
    miscounted.beginObject().oneByte("data").beginDense(0).endDense(0).endObject(2);
    struct Case {
        const char* name;
        std::string bytes;
        MonitorFailure failure;
    };
    // A file that ends too early counts as busy; one whose content is wrong counts as unsupported.
    const std::vector<Case> cases = {
        {"cut after its first 1024 bytes", index.substr(0, 1100), MonitorFailure::busy},
        {"declared length too short", shorter, MonitorFailure::unsupported},
        {"trailing garbage", index + "!", MonitorFailure::unsupported},
        {"value that does not parse", testing::chatCache({{miscounted.bytes()}}),
         MonitorFailure::unsupported},
    };
    for (const Case& c : cases) {
        FixtureHome home;
        home.write(blob("1/00/10"), fixture("plain.blob"));
        home.setModified(blob("1/00/10"), 1000);
        ClaudeChats chats;
        // This first read gives the reader a state, which the failing read below must leave alone.
        ASSERT_EQ(sessions(chats.read(home.path())), kPlainSessions);
        const auto stamps = chats.stamps();
        home.write(blob("1/00/20"), c.bytes);
        home.setModified(blob("1/00/20"), 2000);
        // The newer file was recognised as the index, so its failure is returned and the older
        // readable file is not used instead.
        auto result = chats.read(home.path());
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.failure) << c.name;
        // The failed file gets no stamp, so it still counts as new at the next read.
        EXPECT_EQ(chats.stamps(), stamps) << c.name;
        EXPECT_EQ(chats.selected(), home.at(blob("1/00/10"))) << c.name;
    }
}

TEST(ClaudeChats, ChangesBetweenTheWalkAndTheReadAreBusyOrSkipped) {
    FixtureHome home;
    const std::string index = fixture("index.blob");
    home.write(blob("1/00/10"), fixture("plain.blob"));
    home.setModified(blob("1/00/10"), 1000);
    std::function<void()> change;
    // The callback given to the constructor runs between the walk and the read of the chosen file.
    // Clearing the change after one run keeps it from affecting later reads.
    ClaudeChats chats([&] {
        if (change) change();
        change = nullptr;
    });
    ASSERT_EQ(sessions(chats.read(home.path())), kPlainSessions);
    const auto stamps = chats.stamps();

    // Grows after the walk.
    home.write(blob("1/00/20"), index);
    home.setModified(blob("1/00/20"), 2000);
    // The file was stamped at its old size, so by the time it is read it no longer matches what
    // the walk saw.
    change = [&] { home.append(blob("1/00/20"), "more"); };
    auto grown = chats.read(home.path());
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error(), MonitorFailure::busy);
    EXPECT_EQ(chats.stamps(), stamps);
    EXPECT_EQ(sessions(Expected<std::vector<AgentEvent>, MonitorFailure>(chats.rows())),
              kPlainSessions);

    // Replaced by another file after the walk.
    home.write(blob("1/00/20"), index);
    home.setModified(blob("1/00/20"), 2000);
    change = [&] {
        // The new file has the same content and the same path after the rename, but it is another
        // file with another time. Equal bytes are not enough to pass as unchanged.
        home.write(blob("1/00/21"), index);
        std::rename(home.at(blob("1/00/21")).c_str(), home.at(blob("1/00/20")).c_str());
    };
    auto replaced = chats.read(home.path());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), MonitorFailure::busy);

    // Unchanged since: the next read succeeds.
    EXPECT_EQ(sessions(chats.read(home.path())), kIndexSessions);

    // Deleted after the walk: skipped, not a failure.
    // (Newer than the renamed file, which carries the time of the test.)
    home.write(blob("1/00/30"), index);
    // 2e9 seconds after 1970 falls in 2033, later than the time of the test, so this file is tried
    // first.
    home.setModified(blob("1/00/30"), 2e9);
    change = [&] { home.remove(blob("1/00/30")); };
    EXPECT_EQ(sessions(chats.read(home.path())), kIndexSessions);
    // With the newest file gone, the selection stays on file 20.
    EXPECT_EQ(chats.selected(), home.at(blob("1/00/20")));
}

}  // namespace
}  // namespace korvane
