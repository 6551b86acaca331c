/*
 * Checks how Codex quota windows are read, first by the parser alone on JSON literals and then
 * through a whole exchange with a child process. For the exchange, a test writes a shell script
 * into a fixture home, names it as the executable, and later reads back the files the script left:
 * pid, folder, arguments and received lines. The scripts answer with limits, stay silent, fail or
 * ignore signals, and the tests compare outcome, elapsed time and whether the child was reaped.
 * The blocking request is tested before the event-loop variant, whose handle cancels the work when
 * it is destroyed.
 */
#include "usage/CodexLimits.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/EventLoop.h"
#include "platform/Paths.h"
#include "support/FakeScheduler.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

// Seconds allowed for work that normally ends far sooner. It serves as exchange deadline, loop
// limit and polling limit, so a hang becomes a failed test and does not block the run.
constexpr double kPatience = 5.0;

// Taken from the steady clock, so a change of the system time cannot distort a measured duration.
// Only differences between two readings mean anything.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- parse ----

constexpr double kNowUnix = 1750000000;
// A fixed present keeps the parser cases independent of the day they run; reset times are built as
// offsets from the same number.
const Date kNow = dateFromUnix(kNowUnix);

std::string window(const std::string& used, const std::string& minutes, double resetsAt) {
    return R"({"usedPercent":)" + used + R"(,"windowDurationMins":)" + minutes + R"(,"resetsAt":)" +
           std::to_string(static_cast<int64_t>(resetsAt)) + "}";
}

TEST(CodexLimitsParse, TakesValidWindowsOfTheCodexLimit) {
    // These come to 1750003600 and 1750604800, both ahead of kNow, so a case that expects no
    // windows fails for the reason in its name and not because the reset has passed.
    const double hour = kNowUnix + 3600, week = kNowUnix + 604800;
    const std::string primary = window("12.5", "300", hour);
    const std::string secondary = window("40", "10080", week);
    const std::string both = R"("primary":)" + primary + R"(,"secondary":)" + secondary;
    // A well-formed limit under a foreign id. Its 60-minute window would show up in the result if
    // the parser took any entry it found.
    const std::string other = R"({"limitId":"other","primary":)" + window("99", "60", hour) + "}";
    struct Case {
        const char* name;
        std::string result;
        std::vector<int64_t> minutes;  // empty: no snapshot
    } cases[] = {
        {"rateLimits with both windows", R"({"rateLimits":{)" + both + "}}", {300, 10080}},
        {"limitId codex", R"({"rateLimits":{"limitId":"codex",)" + both + "}}", {300, 10080}},
        {"limitId null", R"({"rateLimits":{"limitId":null,)" + both + "}}", {300, 10080}},
        {"foreign limitId", R"({"rateLimits":{"limitId":"other",)" + both + "}}", {}},
        {"limitId not a string", R"({"rateLimits":{"limitId":7,)" + both + "}}", {}},
        {"codex entry wins over rateLimits",
         R"({"rateLimitsByLimitId":{"codex":{"primary":)" + window("1", "60", hour) +
             R"(}},"rateLimits":{)" + both + "}}",
         {60}},
        {"no codex entry falls back",
         R"({"rateLimitsByLimitId":{"other":)" + other + R"(},"rateLimits":{)" + both + "}}",
         {300, 10080}},
        {"byLimitId not an object falls back",
         R"({"rateLimitsByLimitId":[1],"rateLimits":{)" + both + "}}",
         {300, 10080}},
        {"codex entry not an object",
         R"({"rateLimitsByLimitId":{"codex":5},"rateLimits":{)" + both + "}}",
         {}},
        {"primary already reset",
         R"({"rateLimits":{"primary":)" + window("10", "300", kNowUnix - 1) + R"(,"secondary":)" +
             secondary + "}}",
         {10080}},
        {"same length twice keeps the primary",
         R"({"rateLimits":{"primary":)" + primary + R"(,"secondary":)" + window("80", "300", week) +
             "}}",
         {300}},
        {"usedPercent a Boolean",
         R"({"rateLimits":{"primary":)" + window("true", "300", hour) + "}}",
         {}},
        {"usedPercent over 100",
         R"({"rateLimits":{"primary":)" + window("100.5", "300", hour) + "}}",
         {}},
        {"usedPercent below 0",
         R"({"rateLimits":{"primary":)" + window("-1", "300", hour) + "}}",
         {}},
        {"usedPercent 0 and 100",
         R"({"rateLimits":{"primary":)" + window("0", "300", hour) + R"(,"secondary":)" +
             window("100", "10080", week) + "}}",
         {300, 10080}},
        {"a year of minutes",
         R"({"rateLimits":{"primary":)" + window("5", "525600", hour) + "}}",
         {525600}},
        {"more than a year",
         R"({"rateLimits":{"primary":)" + window("5", "525601", hour) + "}}",
         {}},
        {"zero minutes", R"({"rateLimits":{"primary":)" + window("5", "0", hour) + "}}", {}},
        {"fractional minutes",
         R"({"rateLimits":{"primary":)" + window("5", "300.5", hour) + "}}",
         {}},
        {"whole float minutes",
         R"({"rateLimits":{"primary":)" + window("5", "300.0", hour) + "}}",
         {300}},
        {"minutes a Boolean",
         R"({"rateLimits":{"primary":)" + window("5", "true", hour) + "}}",
         {}},
        {"reset too far", R"({"rateLimits":{"primary":)" + window("5", "300", 1e11) + "}}", {}},
        {"reset a string",
         R"({"rateLimits":{"primary":{"usedPercent":5,"windowDurationMins":300,"resetsAt":"1750003600"}}})",
         {}},
        {"no windows", R"({"rateLimits":{"limitId":"codex"}})", {}},
        {"rateLimits not an object", R"({"rateLimits":"codex"})", {}},
        {"empty result", "{}", {}},
    };
    // The loop compares window lengths alone, which is enough to tell which windows survived and
    // in what order. The remaining fields are checked once after it.
    for (const Case& c : cases) {
        std::optional<Json> result = parseJson(c.result);
        // Guards the literals themselves: a typo in a case would otherwise pass for input the
        // parser rejected.
        ASSERT_TRUE(result) << c.name;
        std::optional<UsageSnapshot> snapshot = CodexLimits::parse(*result, kNow);
        std::vector<int64_t> minutes;
        if (snapshot) {
            for (const WindowLimit& w : snapshot->quota)
                minutes.push_back(w.minutes);
        }
        EXPECT_EQ(minutes, c.minutes) << c.name;
        // The list of minutes is empty both without a snapshot and with a snapshot that has no
        // windows. This line separates the two, as parse must return nothing when no window is
        // usable.
        if (snapshot && c.minutes.empty()) ADD_FAILURE() << c.name << ": snapshot without windows";
    }

    // Dereferencing the parsed JSON directly is possible because the loop has already asserted
    // that the same text parses.
    std::optional<UsageSnapshot> snapshot =
        CodexLimits::parse(*parseJson(R"({"rateLimits":{)" + both + "}}"), kNow);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->source, "Codex");
    // The snapshot carries the time handed to parse, not one taken from the reply.
    EXPECT_EQ(snapshot->date, kNow);
    EXPECT_FALSE(snapshot->context);
    EXPECT_EQ(snapshot->model, "");
    // The primary window comes first, and its Unix reset time has been converted to a Date.
    EXPECT_EQ(snapshot->quota[0], (WindowLimit{300, 12.5, dateFromUnix(hour)}));
    EXPECT_EQ(snapshot->quota[1], (WindowLimit{10080, 40, dateFromUnix(week)}));
}

// ---- the exchange, against fake app servers ----

// A fake app server is a shell script; its prelude notes its pid, folder, arguments and every
// line it reads, so the test can check what it was started with and sent.
class CodexLimitsExchange : public ::testing::Test {
  protected:
    std::string fake(const std::string& name, const std::string& body) {
        // The pid is written first, so a non-empty pid file proves the script began. A later exec
        // keeps that pid. Truncating the log creates it empty, which lets a test wait for the
        // first received line. Paths stand in single quotes, so they must not contain one.
        std::string prelude = "#!/bin/sh\necho $$ > '" + m_home.at(name + ".pid") + "'\npwd > '" +
                              m_home.at(name + ".cwd") + "'\necho \"$@\" > '" +
                              m_home.at(name + ".args") + "'\nlog='" + m_home.at(name + ".in") +
                              "'\n: > \"$log\"\n";
        std::string path = m_home.write(name, prelude + body);
        // Without the execute bit the script would be passed over like the plain file in the
        // executable list test.
        chmod(path.c_str(), 0755);
        return path;
    }
    CodexLimits::Options options(const std::string& path, double deadline = kPatience) {
        CodexLimits::Options made;
        made.executables = {path};
        made.deadline = deadline;
        // Kept short because a script that ignores SIGTERM makes the exchange wait out this grace
        // before it can be killed.
        made.terminateGrace = 0.2;
        return made;
    }
    // Whether the fake's process is gone (our child, so gone means reaped).
    bool childGone(const std::string& name) {
        std::string pid = m_home.read(name + ".pid");
        // A script that never wrote its pid does not count as gone; otherwise a failed start would
        // look like a reaped child.
        if (pid.empty()) return false;
        // Drops the newline that echo added, which would otherwise end up in the /proc path.
        pid.pop_back();
        return access(("/proc/" + pid).c_str(), F_OK) != 0;
    }

    FixtureHome m_home;
    SystemClock m_clock;
    // Handed to request by reference. The fixture is built anew for each test, so a flag set in
    // one does not reach the next.
    std::atomic<bool> m_cancelled{false};
};

// Shell snippets for the fake: read a request line, and answer.
const std::string kRead = "read -r line; printf '%s\\n' \"$line\" >> \"$log\"\n";
// Its id answers the initialize request, which is sent with id 1; the limits are asked for with id
// 2.
const std::string kReply1 = R"({"id":1,"result":{"userAgent":"codex/1"}})";

// Uses the real time because these replies are judged against SystemClock: resets one hour and one
// day ahead are still open when the exchange parses them. With the fixed kNowUnix they would count
// as long past.
std::string limitsReply() {
    double now = unixFromDate(SystemClock().now());
    return R"({"id":2,"result":{"rateLimits":{"limitId":"codex","primary":)" +
           window("25", "300", now + 3600) + R"(,"secondary":)" +
           window("50", "10080", now + 86400) + "}}}";
}

// Single quotes let JSON through the shell unchanged, so the text itself must not contain a single
// quote. The newline is what completes a message.
std::string say(const std::string& text) {
    return "printf '%s\\n' '" + text + "'\n";
}
// Leaves the line open, so a reader that parsed whatever had arrived would see broken JSON.
std::string sayPart(const std::string& text) {
    return "printf '%s' '" + text + "'\n";
}

// In the normal dialogue the script reads initialize, answers it, then reads two more lines, the
// initialized notice and the limits request, before it sends the limits. The other scripts bend
// one part of that. The 300000-byte bursts on stderr exceed the default 64 KiB Linux pipe buffer,
// so a stderr pipe that nobody drains would stall the script before its reply.
TEST_F(CodexLimitsExchange, FakeServersAnswerOrFailAsTheyBehave) {
    const std::string limits = limitsReply();
    // The cut falls inside the JSON object, so neither half is a complete message.
    const size_t half = limits.size() / 2;
    // `ended`: no snapshot, either from the end of output or from the write that met it.
    enum class Outcome { snapshot, none, ended, writeFailure };
    // The two times work together. A limit below the deadline proves that the exchange gave up by
    // itself: 1100000 bytes of output pass 1 MiB (1048576) and must end it within 3 seconds, not
    // at 5. A limit above the deadline leaves room to stop the child: 0.5 seconds plus a 0.2
    // second grace has to fit into 2.5.
    struct Case {
        const char* name;
        std::string script;
        Outcome outcome;
        double deadline;
        double within;  // seconds the exchange may take at most
    } cases[] = {
        {"answers in turn", kRead + say(kReply1) + kRead + kRead + say(limits), Outcome::snapshot,
         kPatience, kPatience},
        {"notifications, noise lines and a server request with id 2",
         kRead + say(R"({"method":"thread/started","params":{}})") + say("not json") +
             say("[1,2]") + say(R"({"id":"1","result":{}})") + say(kReply1) + kRead + kRead +
             say(R"({"id":2,"method":"item/tool/requestApproval","params":{}})") +
             say(R"({"method":"account/updated"})") + say(limits),
         Outcome::snapshot, kPatience, kPatience},
        {"replies split across writes",
         kRead + sayPart(R"({"id":1,)") + "sleep 0.05\n" + say(R"("result":{}})") + kRead + kRead +
             sayPart(limits.substr(0, half)) + "sleep 0.05\n" + say(limits.substr(half)),
         Outcome::snapshot, kPatience, kPatience},
        {"both replies in one write",
         kRead + "printf '%s\\n%s\\n' '" + kReply1 + "' '" + limits + "'\n" + kRead + kRead +
             "sleep 30\n",
         Outcome::snapshot, kPatience, kPatience},
        {"a trailing partial line waits for the rest",
         kRead + "printf '%s\\n%s' '" + kReply1 + "' '" + limits.substr(0, half) + "'\n" + kRead +
             kRead + say(limits.substr(half)),
         Outcome::snapshot, kPatience, kPatience},
        {"noise on stderr",
         kRead + "head -c 300000 /dev/zero >&2\n" + say(kReply1) + kRead + kRead +
             "head -c 300000 /dev/zero >&2\n" + say(limits),
         Outcome::snapshot, kPatience, kPatience},
        {"silence until the deadline", kRead + "exec sleep 30\n", Outcome::none, 0.5, 2.0},
        {"exits at once", "exit 0\n", Outcome::ended, kPatience, 1.0},
        {"more than 1 MiB before the reply",
         kRead + "yes '{\"method\":\"n\"}' | head -c 1100000\n" + say(kReply1) + kRead + kRead +
             say(limits),
         Outcome::none, kPatience, 3.0},
        {"error instead of a result",
         kRead + say(R"({"id":1,"error":{"code":-32600}})") + "exec sleep 30\n", Outcome::none,
         kPatience, 1.0},
        {"stdin closed early", kRead + "exec 0<&-\n" + say(kReply1) + "exec sleep 30\n",
         Outcome::writeFailure, kPatience, 1.0},
        {"SIGTERM ignored", "trap '' TERM\n" + kRead + "sleep 30\n", Outcome::none, 0.5, 2.5},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate name per case keeps childGone from reading the pid file of an earlier script.
        std::string name = "codex" + std::to_string(index++);
        std::string path = fake(name, c.script);
        double started = seconds();
        auto result = CodexLimits::request(options(path, c.deadline), m_clock, m_cancelled);
        double took = seconds() - started;
        EXPECT_LT(took, c.within);
        switch (c.outcome) {
            case Outcome::snapshot:
                // The result has two layers: the outer one tells whether the exchange failed, the
                // inner one whether it brought a snapshot.
                ASSERT_TRUE(result);
                ASSERT_TRUE(*result);
                EXPECT_EQ((*result)->source, "Codex");
                ASSERT_EQ((*result)->quota.size(), 2u);
                EXPECT_EQ((*result)->quota[0].minutes, 300);
                EXPECT_EQ((*result)->quota[0].used, 25);
                break;
            case Outcome::none:
                ASSERT_TRUE(result);
                EXPECT_FALSE(*result);
                // Selects the two scripts with a 0.5 second deadline, which never answer and so
                // must use it up. The oversized output and the error reply also give no snapshot
                // but may end early.
                if (c.deadline < 1) {
                    EXPECT_GE(took, c.deadline);
                }
                break;
            case Outcome::ended:
                if (result) {
                    EXPECT_FALSE(*result);
                } else {
                    EXPECT_EQ(result.error(), CodexLimits::Failure::write);
                }
                break;
            // The script takes the first line, closes its input and still answers id 1. The next
            // write therefore meets a pipe without a reader, which must come back as an error and
            // not end the process through SIGPIPE.
            case Outcome::writeFailure:
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error(), CodexLimits::Failure::write);
                break;
        }
        // Checked without waiting: whatever the outcome, request must have reaped its child before
        // it returns.
        EXPECT_TRUE(childGone(name));
    }
}

TEST_F(CodexLimitsExchange, TheDeadlineIsKeptOnTheGivenClock) {
    std::string path = fake("codex", kRead + "exec sleep 30\n");
    testing::FakeClock clock;
    // Time on this clock moves as it is read, so the long default deadline can expire without the
    // test sleeping through it. A deadline measured on the system clock would break the 2 second
    // limit below.
    clock.stepEachReading(4);
    double started = seconds();
    auto result = CodexLimits::request(options(path, CodexLimits::kDeadline), clock, m_cancelled);
    EXPECT_LT(seconds() - started, 2.0);  // 12 s on that clock, a few polls of real time
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(childGone("codex"));
}

TEST_F(CodexLimitsExchange, StartsTheAppServerInRootAndSendsTheThreeLines) {
    std::string path = fake("codex", kRead + say(kReply1) + kRead + kRead + say(limitsReply()));
    auto result = CodexLimits::request(options(path), m_clock, m_cancelled);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(m_home.read("codex.args"), "app-server --listen stdio://\n");
    // The child runs in the root folder and not in the one the caller happens to be in.
    EXPECT_EQ(m_home.read("codex.cwd"), "/\n");
    // The log is compared as exact text, so key order, line breaks and the client version all
    // count. Changing any of them in the request needs the same change here.
    EXPECT_EQ(
        m_home.read("codex.in"),
        R"({"method":"initialize","id":1,"params":{"clientInfo":{"name":"korvane","version":"0.7.1"}}})"
        "\n"
        R"({"method":"initialized","params":{}})"
        "\n"
        R"({"id":2,"method":"account/rateLimits/read"})"
        "\n");
}

TEST_F(CodexLimitsExchange, UsesTheFirstRegularExecutableOfTheList) {
    std::string used = fake("codex", kRead + say(kReply1) + kRead + kRead + say(limitsReply()));
    std::string plain =
        m_home.write("plain", "#!/bin/sh\necho started > '" + m_home.at("plain.ran") + "'\n");
    // A regular file without the execute bit. If it were run after all, it would leave plain.ran
    // behind.
    chmod(plain.c_str(), 0644);
    std::string folder = m_home.mkdir("folder");
    // Folders commonly carry the execute bit, so a check of permissions alone would accept this
    // one. The file type has to be tested too.
    chmod(folder.c_str(), 0755);
    CodexLimits::Options made = options(used);
    // Four unusable entries stand before the good one: a missing path, a plain file, a folder and
    // a bare name without a path. The snapshot shows that the search went past them.
    made.executables = {m_home.at("missing"), plain, folder, "codex", used};
    auto result = CodexLimits::request(made, m_clock, m_cancelled);
    ASSERT_TRUE(result && *result);

    made.executables = {m_home.at("missing"), plain, folder};
    auto none = CodexLimits::request(made, m_clock, m_cancelled);
    // Finding no executable counts as having no snapshot, not as a failure of the exchange.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(access(m_home.at("plain.ran").c_str(), F_OK), -1);

    // The order matters because the first usable entry wins; the copy in the user's home is the
    // last resort.
    EXPECT_EQ(
        CodexLimits::executables(),
        (std::vector<std::string>{"/home/linuxbrew/.linuxbrew/bin/codex", "/usr/local/bin/codex",
                                  "/usr/bin/codex", paths::homeDirectory() + "/.local/bin/codex"}));
}

TEST_F(CodexLimitsExchange, CancelledBeforeStartingRunsNothing) {
    std::string path = fake("codex", say(kReply1));
    m_cancelled = true;
    auto result = CodexLimits::request(options(path), m_clock, m_cancelled);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    // Writing the pid is the script's first act, so an empty read here means that it was not
    // started.
    EXPECT_EQ(m_home.read("codex.pid"), "");
}

TEST_F(CodexLimitsExchange, ReadAnswersOnTheMainThread) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    std::string path = fake("codex", kRead + say(kReply1) + kRead + kRead + say(limitsReply()));
    // The outer optional tells whether the callback ran, the inner one whether it received a
    // snapshot.
    std::optional<std::optional<UsageSnapshot>> answer;
    std::thread::id answeredOn;
    // The handle must stay alive while the loop runs, since destroying it cancels the reading and
    // the callback would not come.
    CodexLimits::Reading reading = CodexLimits::read(
        *loop, m_clock,
        [&](std::optional<UsageSnapshot> snapshot) {
            answer = snapshot;
            answeredOn = std::this_thread::get_id();
            // Ends runFor as soon as the answer is in, so the patience is spent only when none
            // arrives.
            loop->quit();
        },
        options(path));
    ASSERT_TRUE(loop->runFor(kPatience));
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

// Waits in real time for a real child's doing.
bool eventually(const std::function<bool()>& gone, double seconds) {
    // The limit is computed once, at the start. The qualified name is needed because the parameter
    // hides the function. The condition is tested before the clock, so one that already holds
    // succeeds without a sleep.
    for (double until = ::korvane::seconds() + seconds; !gone();) {
        if (::korvane::seconds() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(CodexLimitsExchange, CancellingOrDestroyingAReadingReturnsAtOnceNeverAnswersAndStillReaps) {
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop);
    struct Case {
        const char* name;
        std::string script;
        bool destroy;  // else cancel first, then destroy
    } cases[] = {
        {"silent, cancelled", kRead + "exec sleep 30\n", false},
        // Reads nothing and outlives SIGTERM: only the SIGKILL after the grace ends it.
        {"deaf to input and SIGTERM, destroyed", "trap '' TERM\nsleep 30\n", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "codex" + std::to_string(index++);
        std::string path = fake(name, c.script);
        // A 30 second deadline lies beyond the waits below, so it is the cancelling or destroying
        // that ends the child.
        CodexLimits::Options made = options(path, 30);
        // Far longer than the 0.02 seconds allowed below: a destructor that waited for the deaf
        // child to die would be noticed.
        made.terminateGrace = 1.0;
        bool answered = false;
        // The optional lets the test choose the moment of destruction with reset.
        std::optional<CodexLimits::Reading> reading(CodexLimits::read(
            *loop, m_clock, [&](std::optional<UsageSnapshot>) { answered = true; }, made));
        // The child runs and has been sent its first line (or is past its trap).
        ASSERT_TRUE(eventually([&] { return !m_home.read(name + ".pid").empty(); }, kPatience));
        // Tells the scripts apart by their text. The deaf one contains no read and keeps its log
        // empty, so waiting on it would use up the patience and fail.
        if (c.script.find("read") != std::string::npos) {
            ASSERT_TRUE(eventually([&] { return !m_home.read(name + ".in").empty(); }, kPatience));
        }

        double started = seconds();
        // The first case goes through both steps and so also covers destroying a reading that was
        // already cancelled.
        if (!c.destroy) reading->cancel();
        reading.reset();
        EXPECT_LT(seconds() - started, 0.02);
        // A zombie keeps its /proc entry: gone means reaped.
        EXPECT_TRUE(eventually([&] { return childGone(name); }, kPatience));
        // Gives the loop a chance to deliver an answer that might still be queued; without it the
        // next check could pass merely because nothing had been dispatched.
        loop->runFor(0.05);
        EXPECT_FALSE(answered);
    }
}

}  // namespace
}  // namespace korvane
