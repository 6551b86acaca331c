// Reading session logs from disk: the fresh windows, resuming at a verified cursor, and the
// logs that changed under the reader (shrunk, rewritten, replaced, vanished).

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "sessions/readers/LogEvents.h"
#include "support/FixtureHome.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

using testing::FixtureHome;
namespace codex = testing::codex;
namespace claude = testing::claude;

// A log up to this size is read whole by a fresh read; from one byte more, only its last window is
// read for the state.
constexpr size_t kTail = LogEvents::kTailWindow;

// The record a fresh read starts from. Fields left unset here, such as title and turn, stay empty
// unless a line of the log fills them, which is how the tests tell whether a line was applied.
AgentEvent seed(const char* source) {
    AgentEvent event;
    event.source = source;
    event.session = "s-1";
    event.date = kDistantPast;
    return event;
}

// The marker a cursor at `end` should carry: the bytes just before it, at most kMarkerLength of
// them. With a marker length of 64, end 100 gives bytes 36 to 99, end 40 gives the first 40 and
// end 0 gives an empty string. `end` must not exceed the size of `bytes`.
std::string lastBytes(const std::string& bytes, size_t end) {
    size_t n = std::min<size_t>(end, LogEvents::kMarkerLength);
    return bytes.substr(end - n, n);
}

// One log file under a fixture home, read the way the monitor's cache reads it: every read
// after the first passes back the last record and cursor.
class LogFile {
  public:
    // Only a reference to the home is kept, so the home must be declared before the LogFile and
    // outlive it.
    LogFile(FixtureHome& home, const char* source, std::string relative = "logs/session.jsonl")
        : m_home(home), m_relative(std::move(relative)), m_seed(seed(source)) {}

    std::string path() const { return m_home.at(m_relative); }
    std::string bytes() const { return m_home.read(m_relative); }
    void write(std::string_view bytes) { m_home.write(m_relative, bytes); }
    void append(std::string_view bytes) { m_home.append(m_relative, bytes); }
    void setModified(Date date) { m_home.setModified(m_relative, date); }

    // A read with the last result (fresh the first time), which becomes the last result.
    LogEvents::Result read() {
        // The pointers refer into `last`, which is replaced only after the read has returned. A
        // null pair, as on the first call, asks for a fresh read.
        auto result = readWith(last ? &last->event : nullptr, last ? &last->cursor : nullptr);
        EXPECT_TRUE(result.has_value() && *result) << "read failed";
        // A failed read leaves the earlier result in place and returns it, so the test goes on
        // with the recorded failure. Before any success an empty Result is returned.
        if (result && *result) last = **result;
        return last.value_or(LogEvents::Result{});
    }
    LogEvents::Result readFresh() {
        last.reset();
        return read();
    }
    // There are three outcomes: an error when the read failed, an empty optional when the path
    // holds no regular file, and otherwise the record with its cursor. `last` is left alone, so a
    // test can read twice from the same state. Passing an older stamp imitates a file that changed
    // between stamping and reading.
    Expected<std::optional<LogEvents::Result>, MonitorFailure> readWith(
        const AgentEvent* previous, const LogEvents::Cursor* cursor,
        std::optional<FileStamp> stamp = std::nullopt) {
        if (!stamp) stamp = FileStamp::of(path());
        EXPECT_TRUE(stamp.has_value());
        return LogEvents::read(path(), m_seed, stamp.value_or(FileStamp{}), previous, cursor);
    }

    // Public so that tests can plant values in the record or damage the cursor before the next
    // read.
    std::optional<LogEvents::Result> last;

  private:
    FixtureHome& m_home;
    std::string m_relative;
    AgentEvent m_seed;
};

// `first` at byte 0, filler lines after it, `last` at the end: exactly `size` bytes.
std::string sizedLog(const char* source, const std::string& first, size_t size,
                     const std::string& lastLines = "") {
    // Going through string_view compares the text; two char pointers would be compared by address.
    bool isCodex = std::string_view(source) == sources::kCodex;
    // `size` must cover both given parts, since this unsigned subtraction would wrap around to a
    // huge number otherwise.
    size_t fill = size - first.size() - lastLines.size();
    std::string middle = isCodex ? testing::fillTo(fill, codex::kMinFiller, codex::filler)
                                 : testing::fillTo(fill, claude::kMinFiller, claude::filler);
    std::string log = first + middle + lastLines;
    // The window tests depend on a single byte, so the total is checked here.
    EXPECT_EQ(log.size(), size);
    return log;
}

TEST(LogEventsRead, FreshReadTakesTheLastWindow) {
    struct Case {
        const char* source;
        size_t size;
        bool firstLineApplied;  // the line at byte 0 is read (whole log, or the head)
        Phase phase;
    };
    // At exactly kTail bytes the first line is within the window and starts the turn. At kTail + 1
    // the window begins one byte into that line, and the remainder is no complete record. The
    // Codex log then shows no turn, while the Claude log still gets its title from the head.
    const Case cases[] = {
        {sources::kCodex, kTail, true, Phase::running},
        {sources::kCodex, kTail + 1, false, Phase::idle},
        {sources::kClaudeCode, kTail, true, Phase::running},
        // The tail cuts the prompt; the head still names the session, without its phase.
        {sources::kClaudeCode, kTail + 1, true, Phase::idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.size));
        FixtureHome home;
        LogFile log(home, c.source);
        bool isCodex = std::string_view(c.source) == sources::kCodex;
        std::string first = isCodex ? codex::taskStarted("first") : claude::user("First prompt");
        std::string bytes = sizedLog(c.source, first, c.size);
        log.write(bytes);
        auto result = log.read();
        EXPECT_EQ(result.event.phase, c.phase);
        if (isCodex)
            EXPECT_EQ(result.event.turn, c.firstLineApplied ? "first" : "");
        else
            EXPECT_EQ(result.event.title, c.firstLineApplied ? "First prompt" : "");
        // Leaving out the start of the log does not shift the cursor: its offset counts from the
        // start of the file.
        EXPECT_EQ(result.cursor.offset, c.size);
        EXPECT_EQ(result.cursor.marker, lastBytes(bytes, c.size));
    }
}

// Title, turn, project and model may come from the head, while phase and detail must come from the
// tail alone. Mixing them would show a long-finished turn as still running.
TEST(LogEventsRead, LargeClaudeLogTakesItsNameFromTheHeadAndItsStateFromTheTail) {
    struct Case {
        const char* name;
        std::string tail;
        Phase phase;
        std::string detail;
    };
    // In the first case the two spaces in "Done  here" shrink to one in the detail. In the second
    // the tail tells nothing about a turn, so the phase is idle although the head ends in a
    // running one.
    const Case cases[] = {
        {"answered", claude::assistantText("Done  here", "end_turn"), Phase::done, "Done here"},
        {"no record of a turn in the tail", claude::filler(300), Phase::idle, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        LogFile log(home, sources::kClaudeCode);
        // The head's own turn (running, with a detail) must not leak into the result.
        std::string head = claude::user("Title prompt", "p-1") +
                           claude::assistantText("head detail", std::nullopt);
        log.write(sizedLog(sources::kClaudeCode, head, 1024 * 1024, c.tail));
        auto result = log.read();
        EXPECT_EQ(result.event.title, "Title prompt");
        EXPECT_EQ(result.event.turn, "p-1");
        EXPECT_EQ(result.event.project, claude::Place{}.cwd);
        EXPECT_EQ(result.event.model, "claude-sonnet-4-5");
        EXPECT_EQ(result.event.phase, c.phase);
        EXPECT_EQ(result.event.detail, c.detail);
    }
}

// The cursor stops where the incomplete line begins. Had it moved past the first half, the next
// read would start in the middle of the record and miss that the turn completed.
TEST(LogEventsRead, UnfinishedLastLineIsLeftForTheNextRead) {
    FixtureHome home;
    LogFile log(home, sources::kCodex);
    const std::string begun = codex::sessionMeta("/w") + codex::taskStarted("t1");
    const std::string ending = codex::taskComplete("t1", "done");
    const size_t half = ending.size() / 2;
    log.write(begun + ending.substr(0, half));

    auto first = log.read();
    EXPECT_EQ(first.event.phase, Phase::running);
    EXPECT_EQ(first.cursor.offset, begun.size());
    EXPECT_EQ(first.cursor.marker, lastBytes(begun, begun.size()));

    log.append(ending.substr(half));
    auto second = log.read();
    EXPECT_EQ(second.event.phase, Phase::done);
    EXPECT_EQ(second.event.detail, "done");
    EXPECT_EQ(second.cursor.offset, begun.size() + ending.size());
}

TEST(LogEventsRead, CompleteFinalLineWithoutLineFeedIsConsumed) {
    FixtureHome home;
    LogFile log(home, sources::kCodex);
    std::string bytes = codex::taskStarted("t1") + codex::taskComplete("t1", "ok");
    // Drops the final line feed while the JSON stays complete. Unlike the half-written line in the
    // test above, such a line can be applied at once.
    bytes.pop_back();
    log.write(bytes);
    auto first = log.read();
    EXPECT_EQ(first.event.phase, Phase::done);
    EXPECT_EQ(first.cursor.offset, bytes.size());

    // The line feed arrives with the next line; the finished line is not applied again.
    log.append("\n" + codex::taskStarted("t2"));
    // The resumed read starts at the late line feed, which ends no new record, and then applies
    // the start of t2.
    auto second = log.read();
    EXPECT_EQ(second.event.phase, Phase::running);
    EXPECT_EQ(second.event.turn, "t2");
    EXPECT_EQ(second.cursor.offset, log.bytes().size());
}

TEST(LogEventsRead, ResumedReadAppliesOnlyTheAppendedLineToThePreviousRecord) {
    FixtureHome home;
    LogFile log(home, sources::kClaudeCode);
    log.write(claude::turn("p-1", 3000));
    log.read();
    // A field no line of the log sets shows that the previous record was the starting point.
    log.last->event.title = "kept";
    log.last->event.detail = "kept";
    const uint64_t before = log.last->cursor.offset;

    // This record changes neither title, detail nor phase, so the done phase below has to come
    // from the previous record too.
    const std::string appended = claude::record(R"("type":"system","subtype":"compact_boundary")");
    log.append(appended);
    auto result = log.read();
    EXPECT_EQ(result.event.title, "kept");
    EXPECT_EQ(result.event.detail, "kept");
    EXPECT_EQ(result.event.phase, Phase::done);
    EXPECT_EQ(result.cursor.offset, before + appended.size());
    // Comparing with the appended text alone works because that record is at least as long as the
    // marker; for a shorter one the marker would also hold bytes from before it.
    EXPECT_EQ(result.cursor.marker, lastBytes(appended, appended.size()));

    log.append(claude::user("next", "p-2"));
    // The new prompt starts turn p-2 but does not rename the session: a title already in the
    // record stays.
    result = log.read();
    EXPECT_EQ(result.event.title, "kept");
    EXPECT_EQ(result.event.turn, "p-2");
    EXPECT_EQ(result.event.phase, Phase::running);
}

// A cursor is trusted only if its offset lies within the file, the bytes before it equal the
// marker and no more than a window follows. In the other cases the previous record must be given
// up as well, or state from a different log would live on.
TEST(LogEventsRead, CursorThatDoesNotMatchStartsAfreshFromTheSeed) {
    struct Case {
        const char* name;
        // Changes the file (and may damage the cursor) after the first read.
        std::function<void(LogFile&, LogEvents::Cursor&)> change;
    };
    const std::string tail = codex::taskStarted("t2");
    const Case cases[] = {
        {"the 64 bytes before the cursor were rewritten while the log grew",
         [&](LogFile& log, LogEvents::Cursor& cursor) {
             // The first read ended at the end of the file, so everything before the cursor
             // becomes filler and only the new line follows. The offset remains plausible and the
             // marker alone gives the change away.
             std::string bytes = log.bytes();
             std::string replaced = codex::filler(bytes.size());
             log.write(replaced.substr(0, cursor.offset) + bytes.substr(cursor.offset) + tail);
             // A fatal assertion returns only from this lambda, not from the test. It guards
             // against filler that happens to end in the same bytes, which would make the case
             // pointless.
             ASSERT_NE(lastBytes(replaced, cursor.offset), cursor.marker);
         }},
        {"replaced by another log of the same size",
         [&](LogFile& log, LogEvents::Cursor&) {
             // The size equals the cursor's offset, so by size alone nothing seems to have been
             // appended.
             log.write(testing::fillTo(log.bytes().size(), codex::kMinFiller, codex::filler));
         }},
        {"offset 0",
         [&](LogFile& log, LogEvents::Cursor& cursor) {
             cursor = LogEvents::Cursor{};
             log.append(tail);
         }},
        {"offset beyond the size",
         [&](LogFile& log, LogEvents::Cursor& cursor) {
             std::string bytes = log.bytes();
             cursor.offset = bytes.size() + 100;
             // The marker is built as if 100 more bytes existed, which gives it the proper length.
             // The offset past the end is then what has to be noticed.
             cursor.marker = lastBytes(bytes + std::string(100, 'x'), cursor.offset);
         }},
        {"more than the window appended",
         [&](LogFile& log, LogEvents::Cursor&) {
             // Here the marker still matches. Resuming would mean reading more than one window, so
             // the reader takes the last window as for a new log.
             log.append(testing::fillTo(kTail + 1000, codex::kMinFiller, codex::filler) + tail);
         }},
        {"marker of the wrong length",
         [&](LogFile& log, LogEvents::Cursor& cursor) {
             // What is left still matches the bytes before the cursor, so comparing only the
             // marker's own length would accept it.
             cursor.marker = cursor.marker.substr(1);
             log.append(tail);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureHome home;
        LogFile log(home, sources::kCodex);
        log.write(codex::turn("t1", 4000));
        log.read();
        // No line of the log sets this title, so finding it in the result would show that the old
        // record was used.
        log.last->event.title = "kept";
        c.change(log, log.last->cursor);
        auto resumed = log.readWith(&log.last->event, &log.last->cursor);
        auto fresh = log.readWith(nullptr, nullptr);
        ASSERT_TRUE(resumed && *resumed && fresh && *fresh);
        // Both reads see the same file and cursor state, because readWith stores nothing. Equality
        // covers the new cursor as well as the record.
        EXPECT_EQ(**resumed, **fresh);
        EXPECT_EQ((*resumed)->event.title, "");
    }
}

TEST(LogEventsRead, LogThatShrankBelowItsStampIsUnavailable) {
    FixtureHome home;
    LogFile log(home, sources::kCodex);
    std::string bytes = codex::turn("t1", 2000);
    log.write(bytes);
    auto stamp = FileStamp::of(log.path());
    // Truncating in place keeps the same file, so the missing bytes are the only difference that
    // matters. The stamp promises more than can be read, and that is an error, not a shorter log.
    ASSERT_EQ(::truncate(log.path().c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
    auto result = log.readWith(nullptr, nullptr, stamp);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), MonitorFailure::unavailable);
}

TEST(LogEventsRead, BytesAppendedAfterTheStampAreLeftForTheNextRead) {
    FixtureHome home;
    LogFile log(home, sources::kCodex);
    const std::string first = codex::taskStarted("t1");
    log.write(first);
    auto stamp = FileStamp::of(log.path());
    log.append(codex::taskComplete("t1", "late"));
    // The stamp's size bounds the read. The completed turn is already on disk, but the phase
    // remains running and the cursor stops at the stamped end, where the next read picks it up.
    auto result = log.readWith(nullptr, nullptr, stamp);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->event.phase, Phase::running);
    EXPECT_EQ((*result)->cursor.offset, first.size());
}

// A fresh read dates the record by the file's modification time, even for an empty log. A resumed
// read moves the date only if it applied a record, so stray bytes do not make a quiet session look
// active.
TEST(LogEventsRead, DateIsTheModificationTimeUnlessAResumedReadFoundNothing) {
    FixtureHome home;
    LogFile log(home, sources::kCodex);
    log.write("");
    log.setModified(700000000);
    auto empty = log.read();
    EXPECT_EQ(empty.event.date, 700000000);
    EXPECT_EQ(empty.cursor, LogEvents::Cursor{});

    log.write(codex::taskStarted("t1"));
    log.setModified(700000100);
    auto started = log.read();  // offset 0: a fresh read
    EXPECT_EQ(started.event.date, 700000100);

    const std::string partial = "{\"timestamp\":\"2025-03-";
    log.append(partial);
    log.setModified(700000200);
    // The file is newer by 100 seconds, but the appended text is an unfinished line, so both date
    // and offset stay.
    auto unfinished = log.read();
    EXPECT_EQ(unfinished.event.date, 700000100);
    EXPECT_EQ(unfinished.cursor, started.cursor);  // marker read again from the file

    // A non-object line is consumed but is no record: the date still stays.
    log.append("\n[1]\n");
    log.setModified(700000300);
    // The line feed also ends the partial line, which is not valid JSON. It is passed over like
    // the array, so the cursor reaches the end of the file and neither line is read again.
    auto array = log.read();
    EXPECT_EQ(array.event.date, 700000100);
    EXPECT_EQ(array.cursor.offset, log.bytes().size());

    log.append(codex::taskComplete("t1", "ok"));
    log.setModified(700000400);
    EXPECT_EQ(log.read().event.date, 700000400);
}

TEST(LogEventsRead, LogsThatAreNoLongerRegularFiles) {
    FixtureHome home;
    const std::string real = home.write("logs/real.jsonl", codex::taskStarted("t1"));
    // The same stamp, taken from the real file, goes into the reads below, so what differs is the
    // thing found at the path.
    const FileStamp stamp = *FileStamp::of(real);
    const AgentEvent codexSeed = seed(sources::kCodex);
    struct Case {
        const char* name;
        std::function<std::string()> make;
    };
    // These cases are no errors: the result is a success without a record. The link points to the
    // very file that was stamped, so following it would yield a record.
    const Case gone[] = {
        {"vanished", [&] { return home.at("logs/missing.jsonl"); }},
        {"a FIFO, which must not block", [&] { return home.fifo("logs/fifo.jsonl"); }},
        {"a symbolic link", [&] { return home.symlink("logs/link.jsonl", real); }},
        {"a folder", [&] { return home.mkdir("logs/folder.jsonl"); }},
    };
    for (const auto& c : gone) {
        auto result = LogEvents::read(c.make(), codexSeed, stamp, nullptr, nullptr);
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_FALSE(result->has_value()) << c.name;
    }
    // Another file than the one stamped (replaced in between) is not read as if it were it.
    const std::string other = home.write("logs/other.jsonl", codex::taskStarted("t1"));
    // The content and size are those of the stamped file, so comparing sizes would not reveal the
    // exchange. It is reported as an error because a regular log does exist at the path.
    auto replaced = LogEvents::read(other, codexSeed, stamp, nullptr, nullptr);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error(), MonitorFailure::unavailable);
}

}  // namespace
}  // namespace korvane
