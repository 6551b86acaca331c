// The DeepSeek Harness log reader: header rules, the turn, approval and question state,
// the head and tail windows, zstd frames and their budget, and the metadata document.

#include "sessions/readers/HarnessLog.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "support/FixtureHome.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

using testing::FixtureHome;
namespace harness = testing::harness;

constexpr std::string_view kSession = harness::kSession;
// The exact details shown while a session waits: one asks the user to confirm an action, the other
// says there is a question. They are compared in full, so a change of wording in the reader must
// be repeated here.
constexpr const char* kApproval = "Подтвердите действие в DeepSeek Harness";
constexpr const char* kQuestion = "Вопрос в DeepSeek Harness";

// What the reader is given before it opens a log. A log that cannot be used must return exactly
// this event, so the tests compare against a fresh seed. The far past date and the destination
// also show that the reader leaves these fields alone.
AgentEvent seed() {
    AgentEvent event;
    event.source = sources::kHarness;
    event.session = std::string(kSession);
    event.date = kDistantPast;
    event.destination = "dsh://open";
    return event;
}

// Adds no separators, because each record built by the helpers already ends with a newline.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += line;
    return out;
}

// The part of an event that turn records control. The turn is text here although the logs hold a
// number.
struct Expect {
    Phase phase;
    std::string turn;
    std::string detail;
};

void expectState(const HarnessLog& log, const Expect& e, const char* name) {
    EXPECT_EQ(log.event.phase, e.phase) << name;
    EXPECT_EQ(log.event.turn, e.turn) << name;
    EXPECT_EQ(log.event.detail, e.detail) << name;
}

// ---- records ----

TEST(HarnessLogRecords, TurnApprovalAndQuestionState) {
    using namespace harness;
    // The records follow a valid header in one parse call. They are listed in log order, and the
    // expected state is the one after the last of them.
    struct Case {
        const char* name;
        std::vector<std::string> records;
        Expect expect;
    };
    // The approval has the id "a" and the question the call id "c". A later decision or tool
    // result closes a request only if it names the same id.
    const std::string asked = approvalAsked(4, "a");
    const std::string question = toolCall(4, "ask_user_question", "c");
    // An open approval is shown ahead of an open question, even when the question came later.
    // Deciding the approval brings the question forward, and answering that returns to running. A
    // start record clears both kinds of request. Once a turn is known, records that name another
    // turn are ignored, but those without a number count for it. After an end, only a new
    // turn/start opens the session again. Of the end reasons, "completed" gives done and "error"
    // gives failed, while the others shown give interrupted.
    const Case cases[] = {
        {"approval, then a question",
         {turnStart(4), asked, question},
         {Phase::waiting, "4", kApproval}},
        {"approval decided, question open",
         {turnStart(4), asked, question, approvalDecided(4, "a")},
         {Phase::waiting, "4", kQuestion}},
        {"question answered",
         {turnStart(4), asked, question, approvalDecided(4, "a"), toolResult(4, "c")},
         {Phase::running, "4", ""}},
        {"answer to another call",
         {turnStart(4), question, toolResult(4, "x")},
         {Phase::waiting, "4", kQuestion}},
        {"other tools run with their name",
         {turnStart(4), toolCall(4, "  read_file \n", "c")},
         {Phase::running, "4", "read_file"}},
        // Valid JSON that simdjson alone refuses: the full parser reads the line.
        {"a tool call holding an integer beyond 64 bits",
         {turnStart(4),
          record(
              "tool/call",
              R"({"turn":4,"name":"grep","callId":"c","args":{"n":123456789012345678901234567890}})")},
         {Phase::running, "4", "grep"}},
        {"an approval holding an integer beyond 64 bits",
         {turnStart(4),
          record("approval/asked", R"({"turn":4,"id":"a","size":-99999999999999999999})")},
         {Phase::waiting, "4", kApproval}},
        {"a step after a tool call clears the detail",
         {turnStart(4), toolCall(4, "read_file", "c"), stepEnd(4)},
         {Phase::running, "4", ""}},
        {"turn/start clears open requests",
         {turnStart(4), asked, turnStart(5)},
         {Phase::running, "5", ""}},
        {"end completed", {turnStart(4), turnEnd(4, "completed")}, {Phase::done, "4", ""}},
        {"end complete is not completed",
         {turnStart(4), turnEnd(4, "complete")},
         {Phase::interrupted, "4", ""}},
        {"end without a reason",
         {turnStart(4), turnEnd(4, std::nullopt)},
         {Phase::interrupted, "4", ""}},
        {"end at the token limit",
         {turnStart(4), turnEnd(4, "max-tokens")},
         {Phase::interrupted, "4", "Достигнут лимит ответа"}},
        {"end with an error", {turnStart(4), asked, turnEnd(4, "error")}, {Phase::failed, "4", ""}},
        {"end of another turn is ignored",
         {turnStart(4), asked, turnEnd(3, "completed")},
         {Phase::waiting, "4", kApproval}},
        {"end without a turn number ends the shown turn",
         {turnStart(4), record("turn/end", R"({"reason":{"kind":"completed"}})")},
         {Phase::done, "", ""}},
        {"activity after the end changes nothing",
         {turnStart(4), turnEnd(4, "completed"), stepStart(4)},
         {Phase::done, "4", ""}},
        {"turn/start reopens",
         {turnStart(4), turnEnd(4, "completed"), turnStart(4)},
         {Phase::running, "4", ""}},
        {"activity of another turn is ignored",
         {turnStart(4), stepStart(5), approvalAsked(5, "b")},
         {Phase::running, "4", ""}},
        {"activity in an idle session starts its turn", {stepStart(5)}, {Phase::running, "5", ""}},
        {"activity without a turn number in a known turn",
         {turnStart(4), record("approval/asked", R"({"id":"a"})")},
         {Phase::waiting, "4", kApproval}},
        {"a turn number taken by the first numbered activity",
         {record("step/start", "{}"), approvalAsked(6, "a")},
         {Phase::waiting, "6", kApproval}},
        {"whole float turn numbers",
         {record("turn/start", R"({"turn":12.0})")},
         {Phase::running, "12", ""}},
        {"records without an object data",
         {record("turn/start", "[1]"), "{\"type\":\"turn/start\"}\n"},
         {Phase::idle, "", ""}},
        {"unknown record types", {record("turn/pause", R"({"turn":1})")}, {Phase::idle, "", ""}},
    };
    for (const auto& c : cases) {
        HarnessLog log(seed());
        // The header has to come first, since records ahead of it are ignored.
        log.parseLines(header() + joined(c.records));
        expectState(log, c.expect, c.name);
    }
}

TEST(HarnessLogRecords, TitleAndModelRecords) {
    HarnessLog log(seed());
    log.parseLines(harness::header() + harness::title("  Fix   build ") +
                   harness::modelSelection(" deepseek-v4 "));
    EXPECT_EQ(log.event.title, "Fix build");
    EXPECT_EQ(log.event.model, "deepseek-v4");
    // Parsed into the same log without another header, so state carries over between calls. A
    // title of the wrong kind clears the old one and does not leave "Fix build" in place.
    log.parseLines(harness::record("session/title", R"({"title":3})"));
    EXPECT_EQ(log.event.title, "");
}

TEST(HarnessLogRecords, HeaderRules) {
    using namespace harness;
    struct Case {
        const char* name;
        std::string header;
        bool hasHeader;
        std::optional<std::string> parent;
        std::string project;
    };
    const std::string cwd = "/home/user/work/app";
    // A parent counts only at a depth of 1 or more; at depth 0 or with no depth it is ignored. A
    // wrong version or a foreign session id rejects the whole header, so the folder is not taken
    // either. A folder of the wrong kind costs only the project. That row also gives the version
    // as 4.0, which is accepted as 4.
    const Case cases[] = {
        {"top-level session", header(), true, std::nullopt, cwd},
        {"sub-agent with a parent", header(kSession, cwd, 1, "ses_parent"), true, "ses_parent",
         cwd},
        {"sub-agent without a parent", header(kSession, cwd, 2), true, std::nullopt, cwd},
        {"top level with a parent named", header(kSession, cwd, 0, "ses_parent"), true,
         std::nullopt, cwd},
        {"no depth", header(kSession, cwd, std::nullopt, "ses_parent"), true, std::nullopt, cwd},
        {"version 3", header(kSession, cwd, 0, std::nullopt, 3), false, std::nullopt, ""},
        {"another session's header", header("ses_other", cwd), false, std::nullopt, ""},
        {"folder of the wrong kind",
         R"({"type":"session","version":4.0,"id":"ses_2f8c1d7e9a","cwd":7})"
         "\n",
         true, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        HarnessLog log(seed());
        // The step after the header is a probe. It can start turn 1 only if the header was
        // accepted, which the phase check below relies on.
        log.parseLines(c.header + stepStart(1));
        EXPECT_EQ(log.hasHeader, c.hasHeader) << c.name;
        EXPECT_EQ(log.event.parent, c.parent) << c.name;
        EXPECT_EQ(log.event.project, c.project) << c.name;
        EXPECT_EQ(log.event.phase, c.hasHeader ? Phase::running : Phase::idle) << c.name;
    }
    // Records before the header do not count.
    HarnessLog log(seed());
    // The early records are dropped and not kept for later: when the header arrives the session is
    // still idle and no approval is open.
    log.parseLines(turnStart(1) + approvalAsked(1, "a") + header());
    EXPECT_EQ(log.event.phase, Phase::idle);
    EXPECT_TRUE(log.approvals.empty());
}

// ---- files ----

class HarnessHome {
  public:
    // Both variants live in the session's folder and differ only in the file name. The reader
    // tells from that name whether to decompress.
    std::string logPath(bool compressed) const {
        return m_home.at(std::string(".dsh/sessions/app/") + std::string(kSession) +
                         (compressed ? "/session.v4.jsonl.zstd" : "/session.v4.jsonl"));
    }
    std::string writeLog(std::string_view bytes, bool compressed = false) {
        // The fixture takes paths relative to the home, so the home's path and the slash after it
        // are cut off.
        return m_home.write(logPath(compressed).substr(m_home.path().size() + 1), bytes);
    }
    // The metadata document is found by session id alone. It lies in a separate folder from the
    // log.
    std::string metadataRelative() const {
        return std::string(paths::kHarnessProjectCache) + "/" + std::string(kSession) + ".json";
    }
    void writeMetadata(std::string_view bytes) { m_home.write(metadataRelative(), bytes); }
    AgentEvent read(bool compressed = false) const {
        // Each read starts from a new seed, so nothing carries over from an earlier read of the
        // same home.
        return HarnessLog::read(logPath(compressed), seed(), m_home.path());
    }
    FixtureHome& home() { return m_home; }

  private:
    FixtureHome m_home;
};

// Ignored records of exactly `size` bytes, each with text of its own (hard to compress).
std::string plainFill(size_t size, int64_t turn = 0) {
    // Counts up across calls, so no two fillers in a run repeat their text. Repeated text would
    // compress away and make the compressed logs far too small for the window tests.
    static uint32_t seed = 0;
    return testing::fillTo(size, harness::kMinFiller,
                           [&](size_t n) { return harness::filler(n, turn, ++seed); });
}

TEST(HarnessLogRead, HeadAndTailWindowsOfPlainLogs) {
    using namespace harness;
    struct Case {
        const char* name;
        size_t size;
        std::string head;  // at byte 0
        std::string tail;  // at the end
        Expect expect;
    };
    // A head that leaves turn 3 waiting for approval. Whether this state shows in the result tells
    // if the turn state was taken from the head.
    const std::string early = header() + turnStart(3) + approvalAsked(3, "a");
    // At exactly the window size a single read sees everything. One more byte pushes the start of
    // the header out of the tail, so it has to come from a separate read of the head. In the
    // larger logs only the header's facts survive from the head. Turn 3 must be forgotten, or the
    // step of turn 7 would be ignored as belonging to another turn.
    const Case cases[] = {
        {"exactly the window, read once",
         HarnessLog::kTailWindow,
         early,
         "",
         {Phase::waiting, "3", kApproval}},
        {"one byte more: the header comes from the head",
         HarnessLog::kTailWindow + 1,
         header(),
         stepStart(2),
         {Phase::running, "2", ""}},
        {"turn state seen only in the head is forgotten", 600000, early, "", {Phase::idle, "", ""}},
        {"a turn that started before the tail",
         600000,
         early,
         stepStart(7),
         {Phase::running, "7", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessHome home;
        // The filler takes up whatever head and tail leave, so the tail records end at the last
        // byte and the total is exact.
        std::string log = c.head + plainFill(c.size - c.head.size() - c.tail.size()) + c.tail;
        ASSERT_EQ(log.size(), c.size);
        home.writeLog(log);
        AgentEvent event = home.read();
        // The project comes only from the header, so this shows in each case that the header was
        // found.
        EXPECT_EQ(event.project, "/home/user/work/app");
        EXPECT_EQ(event.phase, c.expect.phase);
        EXPECT_EQ(event.turn, c.expect.turn);
        EXPECT_EQ(event.detail, c.expect.detail);
    }
}

TEST(HarnessLogRead, LogsWithoutTheirHeaderGiveTheSeed) {
    using namespace harness;
    // Would give a title and a waiting turn if it were accepted. In each of the logs below it
    // follows a header that is wrong, absent or out of reach.
    const std::string body = turnStart(1) + title("t") + approvalAsked(1, "a");
    const std::string logs[] = {
        header(kSession, "/w", 0, std::nullopt, 3) + body,
        header("ses_other") + body,
        body,
        // A header outside both windows.
        plainFill(70000) + header() + plainFill(600000) + body,
    };
    for (const auto& log : logs) {
        HarnessHome home;
        home.writeLog(log);
        // Good metadata is present as well. The result must still equal the seed, so metadata is
        // not applied to a log without a valid header.
        home.writeMetadata(metadata({"Meta title", "deepseek", "v4", "5", std::nullopt}));
        EXPECT_EQ(home.read(), seed());
    }
}

TEST(HarnessLogRead, UnreadableLogsGiveTheSeed) {
    HarnessHome home;
    EXPECT_EQ(home.read(), seed());  // missing
    auto& fixture = home.home();
    // The target is a valid log with a running turn, so a reader that followed the link would
    // return something other than the seed.
    const std::string target =
        fixture.write("elsewhere.jsonl", harness::header() + harness::turnStart(1));
    std::string relative = home.logPath(false).substr(fixture.path().size() + 1);
    fixture.symlink(relative, target);
    EXPECT_EQ(home.read(), seed());  // a symbolic link is not followed
    // The link has to go first, because the FIFO takes the same name.
    fixture.remove(relative);
    // An ordinary open for reading blocks on a FIFO until something writes to it. A reader that
    // did not guard against this would hang the test here.
    fixture.fifo(relative);
    EXPECT_EQ(home.read(), seed());  // a FIFO: no block, no read
}

TEST(HarnessLogRead, CompressedFrames) {
    using namespace harness;
    // Sets the state that damaged or foreign bytes around it must not disturb: turn 2 running with
    // the detail "grep".
    const std::string good = zstdFrame(header() + turnStart(2) + toolCall(2, "grep", "c"));
    // Intact frame structure, wrong content checksum: zstd reports the frame as corrupt.
    std::string corrupt;
    {
        std::string lines = approvalAsked(2, "a");
        ZSTD_CCtx* context = ZSTD_createCCtx();
        // Adds a checksum of the content at the end of the frame. Without it, the changed last
        // byte would hit compressed data and not the checksum.
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
        // Sized for the worst case first, then cut to the length that ZSTD_compress2 returns.
        corrupt.resize(ZSTD_compressBound(lines.size()));
        corrupt.resize(
            ZSTD_compress2(context, corrupt.data(), corrupt.size(), lines.data(), lines.size()));
        ZSTD_freeCCtx(context);
        // XOR with a nonzero value is certain to change the byte. If the frame were accepted
        // anyway, its approval would turn the phase to waiting.
        corrupt.back() ^= 0x5A;
    }
    // A false v1 magic, then a legacy magic right before the real frame.
    static const char kGarbage[] = "\x00\x01junk\x28\xB5\x2F\xFDnot a frame\x27\xB5\x2F\xFD";
    // The length is given explicitly because the bytes begin with a zero, which would end a C
    // string at once. The 1 removes the terminator that the compiler adds.
    const std::string garbage(kGarbage, sizeof kGarbage - 1);
    struct Case {
        const char* name;
        std::string bytes;
        Expect expect;
    };
    // Where bad bytes follow the good frame, they hold an approval, so reading them by mistake
    // would show as waiting. In the case of the split line, the two halves form a valid approval
    // only when joined across frames. The legacy frame and the many small frames hold an approval
    // that does have to be read.
    const Case cases[] = {
        {"one frame", good, {Phase::running, "2", "grep"}},
        {"a corrupt second frame is skipped", good + corrupt, {Phase::running, "2", "grep"}},
        {"garbage before the first frame", garbage + good, {Phase::running, "2", "grep"}},
        {"a frame cut off at the end",
         good + zstdFrame(approvalAsked(2, "a")).substr(0, 9),
         {Phase::running, "2", "grep"}},
        {"lines never join across frames",
         good + zstdFrame("{\"type\":\"approval/asked\",") +
             zstdFrame("\"data\":{\"turn\":2,\"id\":\"a\"}}\n"),
         {Phase::running, "2", "grep"}},
        {"legacy v0.7 frame",
         legacyFrameV07(header() + turnStart(2) + approvalAsked(2, "a")),
         {Phase::waiting, "2", kApproval}},
        {"many small frames",
         zstdFrames(header() + turn(1, 2000) + turnStart(2) + approvalAsked(2, "a"), 1),
         {Phase::waiting, "2", kApproval}},
    };
    for (const auto& c : cases) {
        HarnessHome home;
        home.writeLog(c.bytes, true);
        AgentEvent event = home.read(true);
        EXPECT_EQ(event.project, "/home/user/work/app") << c.name;
        EXPECT_EQ(event.phase, c.expect.phase) << c.name;
        EXPECT_EQ(event.turn, c.expect.turn) << c.name;
        EXPECT_EQ(event.detail, c.expect.detail) << c.name;
    }
    // The same bytes under a plain name are not decompressed.
    HarnessHome home;
    // Read as plain text, the compressed bytes contain no header line, so the result is the seed.
    home.writeLog(good, false);
    EXPECT_EQ(home.read(false), seed());
}

// Lines of exactly `size` bytes that compress to almost nothing.
std::string compressibleFill(size_t size) {
    return testing::fillTo(
        size, 64,
        [](size_t n) {
            std::string head = "{\"type\":\"context/snapshot\",\"data\":{\"text\":\"";
            // The 4 covers the closing quote, two braces and the newline. The opening text is 43
            // bytes long, so a line needs at least 47, and the minimum of 64 passed above keeps
            // the subtraction from wrapping around.
            return head + std::string(n - head.size() - 4, 'x') + "\"}}\n";
        },
        4096);
}

TEST(HarnessLogRead, DecompressedOutputIsBudgetedPerPiece) {
    using namespace harness;
    // The largest decompressed size a single frame may have. The sizes below are built from it, so
    // they follow if the constant changes.
    constexpr size_t kFrame = HarnessLog::kFrameBuffer;
    const std::string first = header() + turnStart(1);
    const std::string fullFrame = zstdFrame(compressibleFill(kFrame));
    struct Case {
        const char* name;
        std::string bytes;
        Expect expect;
    };
    // The budget equals four full buffers. In the second case the small first frame and three full
    // ones leave slightly less than one buffer, too little for the frame with the approval but
    // enough for the small one after it. In the third the first frame is padded to a full buffer,
    // so four frames use up everything and "late" is not read. An oversized frame is skipped
    // whole, and the approval inside it must not show.
    const Case cases[] = {
        {"a frame larger than the buffer is skipped",
         zstdFrame(first) + zstdFrame(compressibleFill(kFrame + 1) + approvalAsked(1, "a")) +
             zstdFrame(toolCall(1, "after", "c")),
         {Phase::running, "1", "after"}},
        {"a frame larger than the budget left is skipped, a smaller one still fits",
         zstdFrame(first) + fullFrame + fullFrame + fullFrame +
             zstdFrame(compressibleFill(kFrame - 100) + approvalAsked(1, "a")) +
             zstdFrame(toolCall(1, "small", "c")),
         {Phase::running, "1", "small"}},
        {"nothing is read once the budget is spent",
         zstdFrame(first + compressibleFill(kFrame - first.size())) + fullFrame + fullFrame +
             fullFrame + zstdFrame(toolCall(1, "late", "c")),
         {Phase::running, "1", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The compressed log must fit into one window. Otherwise head and tail would be read as
        // separate pieces, each with its own budget.
        ASSERT_LT(c.bytes.size(), HarnessLog::kTailWindow);
        HarnessHome home;
        home.writeLog(c.bytes, true);
        AgentEvent event = home.read(true);
        EXPECT_EQ(event.phase, c.expect.phase);
        EXPECT_EQ(event.turn, c.expect.turn);
        EXPECT_EQ(event.detail, c.expect.detail);
    }
}

// A frame that does not name its decompressed size, as a streaming writer makes it.
std::string unsizedFrame(std::string_view bytes) {
    std::string frame(ZSTD_compressBound(bytes.size()), '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // Leaves the decompressed size out of the frame header. The reader then cannot reject the
    // frame in advance and has to start decoding.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), bytes.data(), bytes.size()));
    ZSTD_freeCCtx(context);
    return frame;
}

TEST(HarnessLogRead, FramesThatOverflowTheBufferAreChargedWhatTheyDecoded) {
    using namespace harness;
    constexpr size_t kFrame = HarnessLog::kFrameBuffer;
    const std::string first = header() + turnStart(1);
    // Only decoding finds these too large, after filling the buffer.
    const std::string overflowing = unsizedFrame(compressibleFill(kFrame + 4096));
    // Sixty such frames are far more than the budget covers, so the number decoded shows where the
    // reader stopped.
    std::string many = zstdFrame(first);
    for (int i = 0; i < 60; ++i)
        many += overflowing;
    struct Case {
        const char* name;
        std::string bytes;
        Expect expect;
        size_t frames;  // handed to the decoder
    };
    // The frame counts include those that were started and then given up. In the last case they
    // are the first frame and four overflowing ones: three cost a full buffer each and the fourth
    // gets what is left. If overflowing frames cost nothing, all 62 would be decoded and "late"
    // would show.
    const Case cases[] = {
        {"a frame that fits, unsized",
         unsizedFrame(first + toolCall(1, "fits", "c")),
         {Phase::running, "1", "fits"},
         1},
        {"one overflowing frame, then a small one",
         zstdFrame(first) + overflowing + zstdFrame(toolCall(1, "after", "c")),
         {Phase::running, "1", "after"},
         3},
        // The first takes a little of the budget, three overflowing frames most of the rest,
        // and the fourth the remainder.
        {"overflowing frames spend the budget",
         many + zstdFrame(toolCall(1, "late", "c")),
         {Phase::running, "1", ""},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), HarnessLog::kTailWindow);
        HarnessLog log(seed());
        // Parses the bytes directly, because the frame count is kept in the log object and
        // HarnessLog::read returns only the event.
        log.parse(c.bytes, HarnessLog::Compression::zstd);
        EXPECT_EQ(log.framesDecoded, c.frames);
        expectState(log, c.expect, c.name);
    }
}

TEST(HarnessLogRead, LargeCompressedLogReadsTheHeadAndTheTail) {
    using namespace harness;
    // Only the title should survive from this frame. Its turn 1 belongs to the head and has to be
    // dropped.
    std::string frames = zstdFrame(header() + title("From the head") + turnStart(1));
    // Fifty frames of 20000 bytes of varied text stay large after compression. The check on the
    // total size confirms that the first frame lies outside the tail.
    for (int64_t i = 0; i < 50; ++i)
        frames += zstdFrame(plainFill(20000, 1));
    frames += zstdFrame(stepStart(7) + toolCall(7, "edit", "c"));
    ASSERT_GT(frames.size(), HarnessLog::kTailWindow + HarnessLog::kHeadWindow);
    HarnessHome home;
    home.writeLog(frames, true);
    AgentEvent event = home.read(true);
    EXPECT_EQ(event.title, "From the head");
    EXPECT_EQ(event.phase, Phase::running);
    // Turn 7 starts from a mere step record, which works only if turn 1 from the head was
    // forgotten.
    EXPECT_EQ(event.turn, "7");
    EXPECT_EQ(event.detail, "edit");
}

// ---- metadata ----

TEST(HarnessLogRead, MetadataFillsTitleProviderModelAndContext) {
    using namespace harness;
    struct Case {
        const char* name;
        std::string log;
        std::string metadata;
        std::string title;
        std::string provider;
        std::string model;
        std::optional<ContextUsage> context;
    };
    // Names a model but no title. The cases can then show when the metadata replaces the log's
    // model and when it only fills a gap.
    const std::string body = header() + turnStart(1) + modelSelection("log-model");
    // The metadata fields are title, provider, model, tokens and window, with the last two as raw
    // JSON so that wrong kinds can be written. The log's title wins over the metadata's, but for
    // the model it is the other way round. A window of 0 removes the context, while one that is
    // absent or text leaves the 5000 tokens without a window. A document that cannot be used
    // changes nothing, and the log's own values stay.
    const Case cases[] = {
        {"everything", body,
         metadata({" Meta  title ", " deepseek ", " v4-pro ", "5000", "128000"}), "Meta title",
         "deepseek", "v4-pro", ContextUsage{5000, 128000}},
        {"the log's title wins", body + title("Log title"),
         metadata({"Meta title", {}, {}, {}, {}}), "Log title", "", "log-model", std::nullopt},
        {"no model keeps the log's", body, metadata({{}, "deepseek", {}, {}, {}}), "", "deepseek",
         "log-model", std::nullopt},
        {"a model only clears the provider", body, metadata({{}, {}, "v4", {}, {}}), "", "", "v4",
         std::nullopt},
        {"window 0", body, metadata({{}, {}, {}, "5000", "0"}), "", "", "log-model", std::nullopt},
        {"window of the wrong kind", body, metadata({{}, {}, {}, "5000", "\"big\""}), "", "",
         "log-model", ContextUsage{5000, std::nullopt}},
        {"no window", body, metadata({{}, {}, {}, "5000", {}}), "", "", "log-model",
         ContextUsage{5000, std::nullopt}},
        {"tokens above the limit", body, metadata({{}, {}, {}, "1000000001", "128000"}), "", "",
         "log-model", std::nullopt},
        {"fractional tokens", body, metadata({{}, {}, {}, "50.5", {}}), "", "", "log-model",
         std::nullopt},
        {"a document that is not an object", body, "[1,2]", "", "", "log-model", std::nullopt},
        {"malformed", body, "{\"record\":", "", "", "log-model", std::nullopt},
        {"rows of the wrong kind", body, R"({"record":{"rows":[]}})", "", "", "log-model",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessHome home;
        home.writeLog(c.log);
        home.writeMetadata(c.metadata);
        AgentEvent event = home.read();
        EXPECT_EQ(event.title, c.title);
        EXPECT_EQ(event.provider, c.provider);
        EXPECT_EQ(event.model, c.model);
        EXPECT_EQ(event.context, c.context);
        // Fields the reader never touches.
        EXPECT_EQ(event.date, kDistantPast);
        EXPECT_EQ(event.destination, "dsh://open");
    }
}

TEST(HarnessLogMetadata, OnlySmallObjectFilesInsideTheFolder) {
    FixtureHome home;
    // Documents are accepted only if their resolved path lies in this folder.
    const std::string folder = home.mkdir("store/sessions");
    const std::string document = R"({"record":{"rows":{}}})";
    home.write("outside.json", document);
    home.write("store/sessions/a.json", document);
    // A link is not refused as such. This one ends inside the folder and is accepted; the next two
    // lead outside, one by an absolute path and one by a relative path.
    home.symlink("store/sessions/inside-link.json", home.at("store/sessions/a.json"));
    home.symlink("store/sessions/outside-link.json", home.at("outside.json"));
    home.symlink("store/sessions/escape.json", "../../outside.json");
    std::string padded = document;
    // The spaces go in after the opening brace, where JSON allows them. The document stays valid
    // and is exactly kMaxMetadata bytes long.
    padded.insert(1, std::string(HarnessLog::kMaxMetadata - document.size(), ' '));
    home.write("store/sessions/largest.json", padded);
    // One more space makes it a byte too long. It is still valid JSON, so the size alone decides.
    home.write("store/sessions/too-large.json", " " + padded);
    home.fifo("store/sessions/fifo.json");
    home.mkdir("store/sessions/folder.json");
    home.write("store/sessions/array.json", "[]");
    struct Case {
        const char* file;
        bool found;
    };
    // The path with ".." starts inside the folder by its text but leads to outside.json, so a
    // comparison of unresolved prefixes would wrongly accept it. The FIFO, the directory and the
    // array show that a right location is not enough: it must be a regular file that holds an
    // object.
    const Case cases[] = {
        {"store/sessions/a.json", true},
        {"store/sessions/inside-link.json", true},
        {"store/sessions/outside-link.json", false},
        {"store/sessions/escape.json", false},
        {"store/sessions/../../outside.json", false},
        {"store/sessions/largest.json", true},
        {"store/sessions/too-large.json", false},
        {"store/sessions/fifo.json", false},
        {"store/sessions/folder.json", false},
        {"store/sessions/array.json", false},
        {"store/sessions/missing.json", false},
        {"store/sessions", false},
    };
    for (const auto& c : cases) {
        auto value = HarnessLog::metadata(home.at(c.file), folder);
        EXPECT_EQ(value.has_value(), c.found) << c.file;
        if (value) {
            EXPECT_TRUE(value->is_object()) << c.file;
        }
    }
    // The folder is resolved too: a linked folder holds what its target holds.
    home.symlink("linked", folder);
    EXPECT_TRUE(HarnessLog::metadata(home.at("store/sessions/a.json"), home.at("linked")));
    // A folder that cannot be resolved contains nothing, so even a good document is refused.
    EXPECT_FALSE(HarnessLog::metadata(home.at("store/sessions/a.json"), home.at("missing")));
}

TEST(HarnessLogRead, MetadataLinkedOutOfItsFolderIsIgnored) {
    HarnessHome home;
    home.writeLog(harness::header() + harness::turnStart(1));
    auto& fixture = home.home();
    // A valid document with a title, a provider and tokens. Each of them would show in the event
    // if the link were followed.
    const std::string outside = fixture.write(
        ".dsh/storages/other.json", harness::metadata({"Linked title", "deepseek", {}, "10", {}}));
    fixture.symlink(home.metadataRelative(), outside);
    AgentEvent event = home.read();
    // Refusing the metadata does not affect the log, whose turn is still reported.
    EXPECT_EQ(event.phase, Phase::running);
    EXPECT_EQ(event.title, "");
    EXPECT_EQ(event.provider, "");
    EXPECT_EQ(event.context, std::nullopt);
}

}  // namespace
}  // namespace korvane
