// How log lines change the session record: the line rules of the parser, the Codex payload
// state machine and the Claude Code record rules. No files; lines come from the builders.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sessions/readers/LogEvents.h"
#include "support/LogBuilders.h"

namespace korvane {
namespace {

using testing::quoted;
namespace codex = testing::codex;
namespace claude = testing::claude;

// Only the source, session and date are set, and the date is the fixed kDistantPast rather than
// the current time. Two seeds with the same source therefore compare equal, which lets the tests
// use one as the starting record and another as the expected result.
AgentEvent seed(const char* source) {
    AgentEvent event;
    event.source = source;
    event.session = "s-1";
    event.date = kDistantPast;
    return event;
}

// No separator is added, so each line must bring its own line feed. Two lines without one between
// them would merge into a single malformed line.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += line;
    return out;
}

// ---- line rules ----

TEST(LogEventsParse, ConsumesCompleteLinesAndFinalCompleteObjects) {
    // end is the number of bytes that parse consumed, and hasRecord tells whether those bytes held
    // at least one line that was a readable object. The two are independent: blank lines, array
    // lines and malformed lines count towards end but give no record.
    struct Case {
        const char* name;
        std::string bytes;
        size_t end;
        bool hasRecord;
    };
    // The enclosing object is a level of its own, so 511 brackets make 512 levels and 512 brackets
    // make 513. The pair sits on both sides of the nesting limit, and the deeper line must still
    // be consumed, or it would block the log for good.
    const std::string deep511 = "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}";
    const std::string deep512 = "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}";
    // Only an unfinished tail may stay unconsumed, so that it can be read again once the rest has
    // been written. For "{}\n{\"a\":" the end is 3, just after the first line feed, while
    // "{}\n{\"a\":1}" ends at 3 + 7 = 10 because its last object is already complete. A final
    // "[1]" without a line feed stays behind too, yet the same text followed by a line feed is
    // consumed. In the last case the long bracket line counts with its line feed, and the "{}"
    // adds the final two bytes.
    const Case cases[] = {
        {"empty", "", 0, false},
        {"one line", "{}\n", 3, true},
        {"final complete object without line feed", "{}\n{\"a\":1}", 10, true},
        {"unfinished final line", "{}\n{\"a\":", 3, true},
        {"only an unfinished line", "{\"type\":\"us", 0, false},
        {"final value that is not an object", "{}\n[1]", 3, true},
        {"array lines are consumed but are no record", "[1]\n\"x\"\n", 8, false},
        {"malformed line before a good one", "{x}\n{}\n", 7, true},
        {"blank lines", "\n\n\n", 3, false},
        {"carriage return before the line feed", "{}\r\n", 4, true},
        {"carriage return ending the final line", "{}\r", 3, true},
        {"512 levels of nesting", deep511 + "\n", deep511.size() + 1, true},
        {"513 levels of nesting", deep512 + "\n", deep512.size() + 1, false},
        {"512 KiB of brackets", std::string(512 * 1024, '[') + "\n{}", 512 * 1024 + 3, true},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh record, because parse changes the one it is given.
        AgentEvent event = seed(sources::kClaudeCode);
        LogEvents::Parsed parsed = LogEvents::parse(c.bytes, event);
        EXPECT_EQ(parsed.end, c.end) << c.name;
        EXPECT_EQ(parsed.hasRecord, c.hasRecord) << c.name;
    }
}

// Each bad byte turns into one U+FFFD, written EF BF BD in UTF-8. FF and FE can never occur in
// UTF-8, so the two of them give two replacement characters, and the words around them survive.
TEST(LogEventsParse, RepairsInvalidUtf8InsteadOfDroppingTheLine) {
    AgentEvent event = seed(sources::kClaudeCode);
    claude::Place place;
    // C3 opens a two-byte sequence, but the next byte in the JSON is the closing quote. The repair
    // has to replace C3 alone; if it swallowed the quote as well, the string would run on and the
    // line would be lost.
    place.cwd = "/home/user/caf\xC3";
    LogEvents::parse(claude::user("fix \xFF\xFE bug", "p-1", place), event);
    EXPECT_EQ(event.title, "fix \xEF\xBF\xBD\xEF\xBF\xBD bug");
    EXPECT_EQ(event.project, "/home/user/caf\xEF\xBF\xBD");
    // The running phase shows that the prompt was applied as a whole and not just searched for its
    // texts.
    EXPECT_EQ(event.phase, Phase::running);
}

// Checks that a payload counts only when the line's type is event_msg and the payload names a
// known type as a string. A valid task_started under response_item is ignored, and so are a
// missing payload, a missing type, a type of 7 and the unknown agent_reasoning.
TEST(LogEventsParse, AppliesCodexEventsOnlyFromEventMessageLines) {
    const std::string started = R"({"type":"task_started","turn_id":"t1"})";
    const std::string lines[] = {
        codex::line("response_item", started),
        codex::line("event_msg", "\"" + started + "\""),
        "{\"type\":\"event_msg\"}\n",
        codex::event(R"({"turn_id":"t1"})"),
        codex::event(R"({"type":7,"turn_id":"t1"})"),
        codex::event(R"({"type":"agent_reasoning","text":"x"})"),
        // Claude Code records mean nothing in a Codex log.
        claude::user("prompt"),
    };
    for (const auto& line : lines) {
        AgentEvent event = seed(sources::kCodex);
        LogEvents::parse(line, event);
        // The comparison is between whole records instead of phases, so a line that changed just
        // the turn or the detail would fail as well.
        EXPECT_EQ(event, seed(sources::kCodex)) << line;
    }
}

// ---- Codex payloads ----

struct RecordCase {
    const char* name;
    // The lines go to parse in this order as one block. The earlier ones build up the state on
    // which the last one is tested.
    std::vector<std::string> lines;
    std::function<void(AgentEvent&)> expect;  // turns the seed into the expected record
};

// Both records start from the same seed, one changed by parse and the other by the case's expect
// function. A field that expect does not mention must therefore still hold its seed value, so an
// expect function that does nothing asserts that the lines had no effect.
void runCases(const char* source, const std::vector<RecordCase>& cases) {
    for (const auto& c : cases) {
        AgentEvent event = seed(source);
        // One call receives all the lines, so the state has to carry over from line to line within
        // a single parse.
        LogEvents::parse(joined(c.lines), event);
        AgentEvent expected = seed(source);
        c.expect(expected);
        EXPECT_EQ(event, expected) << c.name;
    }
}

// Sets the three fields that Codex turn and item events move, and leaves the others at the seed.
// The values are captured by copy because runCases calls the function after the arguments are
// gone.
auto state(Phase phase, std::string turn, std::string detail) {
    return [=](AgentEvent& e) {
        e.phase = phase;
        e.turn = turn;
        e.detail = detail;
    };
}

// Builds a payload with a type and a turn id. The kind is inserted as it stands and the turn goes
// through quoted, while rest is raw JSON members without a leading comma. The comma is added only
// when rest has content, since a trailing one would make the line invalid JSON.
std::string item(std::string_view kind, std::string_view turn, std::string_view rest = "") {
    return codex::event("{\"type\":\"" + std::string(kind) + "\",\"turn_id\":" + quoted(turn) +
                        (rest.empty() ? "" : ",") + std::string(rest) + "}");
}

// A completion applies when its turn id equals the shown one, when it carries no id or an empty
// one, or when the record has no turn yet. With t1 shown, a completion of t2 is ignored; on a
// fresh record, t9 is accepted and becomes the turn.
TEST(LogEventsCodex, TurnsPhasesAndDetails) {
    const std::string started = codex::taskStarted("t1");
    // Gives the record a detail that is not empty. Without it, a case could not tell a detail that
    // was cleared from one that was never set.
    const std::string terminal =
        codex::itemCompleted("t1", R"({"type":"CommandExecution","command":"ls"})");
    // Messages have each run of whitespace folded to one space and their ends trimmed, so the
    // spread-out Russian text comes out as two words. A completion without a message leaves an
    // empty detail. Requests for approval or input move the record to waiting even when they name
    // another turn: the request for t2 still shows t1. Aborted and failed turns follow the
    // completion path here but end in phases of their own.
    runCases(sources::kCodex,
             {
                 {"task started", {started}, state(Phase::running, "t1", "")},
                 {"turn started clears the detail",
                  {started, terminal, item("turn_started", "t2")},
                  state(Phase::running, "t2", "")},
                 {"completion of the shown turn",
                  {started, codex::taskComplete("t1", "  Всё \n  готово  ")},
                  state(Phase::done, "t1", "Всё готово")},
                 {"completion without a message",
                  {started, codex::taskComplete("t1", std::nullopt)},
                  state(Phase::done, "t1", "")},
                 {"completion of another turn changes nothing",
                  {started, terminal, item("turn_complete", "t2", R"("last_agent_message":"x")")},
                  state(Phase::running, "t1", "Терминал")},
                 {"completion without a turn id keeps the turn",
                  {started, codex::event(R"({"type":"turn_complete"})")},
                  state(Phase::done, "t1", "")},
                 {"completion with an empty turn id keeps the turn",
                  {started, item("turn_complete", "")},
                  state(Phase::done, "t1", "")},
                 {"completion on an unnamed turn names it",
                  {item("task_complete", "t9")},
                  state(Phase::done, "t9", "")},
                 {"aborted",
                  {started, item("turn_aborted", "t1", R"("last_agent_message":"stopped")")},
                  state(Phase::interrupted, "t1", "stopped")},
                 {"failed", {started, item("turn_failed", "t1")}, state(Phase::failed, "t1", "")},
                 {"approval request",
                  {started, item("exec_approval_request", "t2")},
                  state(Phase::waiting, "t1", "Откройте запрос в Codex")},
                 {"patch approval request",
                  {started, item("apply_patch_approval_request", "t1")},
                  state(Phase::waiting, "t1", "Откройте запрос в Codex")},
                 {"question to the user",
                  {started, item("request_user_input", "t1")},
                  state(Phase::waiting, "t1", "Откройте запрос в Codex")},
             });
}

// Items start a turn only on an idle record, where t3 becomes the shown turn. On a running or
// waiting record they replace the detail but keep phase and turn, so a command that finishes
// during an approval request does not hide the request. After completion they change nothing, and
// the final message "ok" stays visible.
TEST(LogEventsCodex, ItemEvents) {
    const std::string started = codex::taskStarted("t1");
    // Wraps an item of the given kind in a completion for t1, with fields as raw JSON members and
    // a comma only when there are some. Cases that need another turn, or none, build their event
    // directly.
    auto completed = [](std::string_view kind, std::string_view fields = "") {
        return codex::itemCompleted("t1", "{\"type\":\"" + std::string(kind) + "\"" +
                                              (fields.empty() ? "" : ",") + std::string(fields) +
                                              "}");
    };
    // Puts the terminal text in the detail before the message under test, so the expected value
    // shows whether that message cleared the detail or left it alone.
    const std::string terminal = completed("CommandExecution");
    // An agent message shows the text of its first block, so of "Hi\nthere" and "x" only "Hi
    // there" appears. An empty list or a first block without text clears the detail. A list
    // holding anything but objects is not used at all, even if its first block is good, and the
    // earlier detail stays, as it does when the content is a plain string. A tool name that is no
    // string falls back to "MCP". In the last case the item is unusable, but the event still
    // starts turn t4 with an empty detail.
    runCases(sources::kCodex,
             {
                 {"file change after completion changes nothing",
                  {started, codex::taskComplete("t1", "ok"), completed("FileChange")},
                  state(Phase::done, "t1", "ok")},
                 {"file change on an idle record starts its turn",
                  {codex::itemCompleted("t3", R"({"type":"FileChange"})")},
                  state(Phase::running, "t3", "Изменение файлов")},
                 {"item without a turn id on an idle record",
                  {codex::event(R"({"type":"item_started","item":{"type":"WebSearch"}})")},
                  state(Phase::running, "", "Поиск в интернете")},
                 {"item of another turn keeps the shown turn",
                  {started, codex::itemCompleted("t2", R"({"type":"CommandExecution"})")},
                  state(Phase::running, "t1", "Терминал")},
                 {"item while waiting keeps waiting",
                  {started, item("exec_approval_request", "t1"), terminal},
                  state(Phase::waiting, "t1", "Терминал")},
                 {"MCP tool call",
                  {started, completed("McpToolCall", R"("tool":"  gh  search ")")},
                  state(Phase::running, "t1", "gh search")},
                 {"MCP tool call without a tool name",
                  {started, completed("McpToolCall", R"("tool":4)")},
                  state(Phase::running, "t1", "MCP")},
                 {"agent message",
                  {started,
                   completed("AgentMessage", R"("content":[{"text":"Hi\nthere"},{"text":"x"}])")},
                  state(Phase::running, "t1", "Hi there")},
                 {"agent message with an empty list",
                  {started, terminal, completed("AgentMessage", R"("content":[])")},
                  state(Phase::running, "t1", "")},
                 {"agent message whose first block has no text",
                  {started, terminal, completed("AgentMessage", R"("content":[{"type":"image"}])")},
                  state(Phase::running, "t1", "")},
                 {"agent message with a non-object element",
                  {started, terminal, completed("AgentMessage", R"("content":[{"text":"a"},3])")},
                  state(Phase::running, "t1", "Терминал")},
                 {"agent message with text content",
                  {started, terminal, completed("AgentMessage", R"("content":"a")")},
                  state(Phase::running, "t1", "Терминал")},
                 {"unknown item type",
                  {started, terminal, completed("Reasoning")},
                  state(Phase::running, "t1", "Терминал")},
                 {"item that is not an object",
                  {codex::event(R"({"type":"item_completed","turn_id":"t4","item":"FileChange"})")},
                  state(Phase::running, "t4", "")},
             });
}

// A token_count event carries two independent parts: the context from info and the quota from
// rate_limits. Every case first applies the same baseline, which fills both, and then checks that
// the second line changes only its own part.
TEST(LogEventsCodex, TokenCountSetsContextAndRateLimits) {
    // Seconds since the Unix epoch. The JSON text in primary repeats this number as digits, so the
    // two must be changed together.
    constexpr double kReset = 1740830130;
    // Gives the record a context of 100 out of 200000, one 60-minute window and a date of its own.
    // The expected values baseQuota, baseDate and unchanged restate these numbers.
    const std::string baseline = codex::tokenCount(100, 200000, codex::Window{60, 1, kReset},
                                                   std::nullopt, "2025-03-01T09:00:00.000Z");
    const std::vector<WindowLimit> baseQuota{{60, 1, dateFromUnix(kReset)}};
    const Date baseDate = *parseIso8601("2025-03-01T09:00:00.000Z");
    // The usage is inserted as raw JSON, which is what allows -1, true or 4.0 as a token count.
    // The extra members land inside info, next to last_token_usage. There is no rate_limits
    // member, so the quota has to stay at the baseline.
    auto context = [](std::string_view usage, std::string_view extra = "") {
        return codex::event(
            "{\"type\":\"token_count\",\"info\":{\"last_token_usage\":{\"total_tokens\":" +
            std::string(usage) + "}" + std::string(extra) + "}}");
    };
    // With info set to null the line says nothing about the context, so only the quota may change.
    auto limits = [](std::string_view body, std::string_view timestamp = codex::kTimestamp) {
        return codex::event(
            "{\"type\":\"token_count\",\"info\":null,\"rate_limits\":{" + std::string(body) + "}}",
            timestamp);
    };
    // The inner lambda copies c and the baseline values. The parameter c no longer exists when
    // runCases calls the function, so capturing it by reference would leave it dangling.
    auto withContext = [&](std::optional<ContextUsage> c) {
        return [=](AgentEvent& e) {
            e.context = c;
            e.quota = baseQuota;
            e.quotaDate = baseDate;
        };
    };
    // The counterpart for limits: the context must remain the baseline's. The date is optional
    // because new limits without a readable timestamp are stored without a date.
    auto withQuota = [&](std::vector<WindowLimit> q, std::optional<Date> d) {
        return [=](AgentEvent& e) {
            e.context = ContextUsage{100, 200000};
            e.quota = q;
            e.quotaDate = d;
        };
    };
    // Out-of-range numbers reject the whole context update, not just the bad half. A valid 5000
    // next to a capacity of 0 therefore still leaves 100 out of 200000.
    const std::optional<ContextUsage> unchanged = ContextUsage{100, 200000};
    const Date stamp = *parseIso8601(codex::kTimestamp);
    const std::string primary =
        R"("primary":{"window_minutes":300,"used_percent":12.5,"resets_at":1740830130})";
    // The same window as the text in primary, field by field: 300 minutes, 12.5 percent and the
    // shared reset time.
    const WindowLimit fiveHours{300, 12.5, dateFromUnix(kReset)};
    // Token counts and capacities go up to 1000000000, and one more is refused. A capacity of the
    // wrong kind counts as absent, unlike one out of range. 4.0 is whole and counts as 4, but
    // 300.5 is refused. Windows are checked one by one: a reset at 1e11 drops the secondary and
    // keeps the primary. If no window is valid, as with 0 or 1.5 minutes, 100.5 percent or a
    // Boolean, the old quota and its date both stand. Limits under another limit_id are ignored,
    // whereas a missing or non-string id counts as codex.
    runCases(
        sources::kCodex,
        {
            {"used and capacity",
             {baseline, context("5000", R"(,"model_context_window":258400)")},
             withContext(ContextUsage{5000, 258400})},
            {"no capacity",
             {baseline, context("5000")},
             withContext(ContextUsage{5000, std::nullopt})},
            {"capacity of the wrong kind",
             {baseline, context("5000", R"(,"model_context_window":"big")")},
             withContext(ContextUsage{5000, std::nullopt})},
            {"capacity 0",
             {baseline, context("5000", R"(,"model_context_window":0)")},
             withContext(unchanged)},
            {"capacity above the limit",
             {baseline, context("5000", R"(,"model_context_window":1000000001)")},
             withContext(unchanged)},
            {"largest capacity",
             {baseline, context("5000", R"(,"model_context_window":1000000000)")},
             withContext(ContextUsage{5000, 1000000000})},
            {"tokens above the limit", {baseline, context("1000000001")}, withContext(unchanged)},
            {"largest token count",
             {baseline, context("1000000000")},
             withContext(ContextUsage{1000000000, std::nullopt})},
            {"negative tokens", {baseline, context("-1")}, withContext(unchanged)},
            {"fractional tokens", {baseline, context("300.5")}, withContext(unchanged)},
            {"whole float tokens",
             {baseline, context("4.0")},
             withContext(ContextUsage{4, std::nullopt})},
            {"Boolean tokens", {baseline, context("true")}, withContext(unchanged)},
            {"both windows",
             {baseline,
              limits(
                  std::string(primary) +
                  R"(,"secondary":{"window_minutes":10080,"used_percent":40,"resets_at":1741300000})")},
             withQuota({fiveHours, {10080, 40, dateFromUnix(1741300000)}}, stamp)},
            {"secondary reset at 1e11 is dropped",
             {baseline,
              limits(
                  std::string(primary) +
                  R"(,"secondary":{"window_minutes":10080,"used_percent":40,"resets_at":1e11})")},
             withQuota({fiveHours}, stamp)},
            {"missing limit id means codex",
             {baseline, limits(primary)},
             withQuota({fiveHours}, stamp)},
            {"limit id of another kind means codex",
             {baseline, limits(R"("limit_id":5,)" + primary)},
             withQuota({fiveHours}, stamp)},
            {"limits of another model",
             {baseline, limits(R"("limit_id":"codex_mini",)" + primary)},
             withQuota(baseQuota, baseDate)},
            {"no valid window",
             {baseline,
              limits(
                  R"("primary":{"window_minutes":0,"used_percent":1,"resets_at":5},"secondary":{"window_minutes":60,"used_percent":100.5,"resets_at":5})")},
             withQuota(baseQuota, baseDate)},
            {"fractional minutes and a Boolean percentage",
             {baseline,
              limits(
                  R"("primary":{"window_minutes":1.5,"used_percent":1,"resets_at":5},"secondary":{"window_minutes":60,"used_percent":true,"resets_at":5})")},
             withQuota(baseQuota, baseDate)},
            {"timestamp without fraction",
             {baseline, limits(primary, "2025-03-01T10:15:30+02:00")},
             withQuota({fiveHours}, *parseIso8601("2025-03-01T08:15:30Z"))},
            {"unreadable timestamp",
             {baseline, limits(primary, "yesterday")},
             withQuota({fiveHours}, std::nullopt)},
            {"line without timestamp",
             {baseline,
              "{\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"rate_limits\":{" +
                  primary + "}}}\n"},
             withQuota({fiveHours}, std::nullopt)},
        });
}

// Calls the payload handler without the line around it. The timestamp belongs to the line and not
// to the payload, so the caller has to pass it separately.
TEST(LogEventsCodex, DirectCallUsesTheGivenTimestamp) {
    // The parser owns the parsed document and payload only refers into it, so the parser must live
    // as long as the payload is used.
    simdjson::dom::parser parser;
    simdjson::dom::element payload;
    ASSERT_EQ(
        parser
            .parse(std::string(
                R"({"type":"token_count","rate_limits":{"primary":{"window_minutes":60,"used_percent":3,"resets_at":1740830130}}})"))
            .get(payload),
        simdjson::SUCCESS);
    AgentEvent event = seed(sources::kCodex);
    LogEvents::codex(simdjson::dom::object(payload), "2025-03-01T10:15:30.5Z", event);
    // An assertion that stops the test, because the date checks below mean nothing if the window
    // was not accepted.
    ASSERT_EQ(event.quota.size(), 1u);
    EXPECT_EQ(event.quotaDate, parseIso8601("2025-03-01T10:15:30.5Z"));
    // The same limits again, this time without a timestamp. The date has to be cleared; keeping
    // the previous one would present an old date as that of the new limits.
    LogEvents::codex(simdjson::dom::object(payload), std::nullopt, event);
    EXPECT_EQ(event.quotaDate, std::nullopt);
}

// ---- Claude Code records ----

auto claudeState(Phase phase, std::string title, std::string turn, std::string detail) {
    // Meant for cases whose records come from the builders, which write a folder and a branch into
    // each record. Raw records without these members need their own expect function, because
    // project and branch then stay at the seed.
    return [=](AgentEvent& e) {
        e.phase = phase;
        e.title = title;
        e.turn = turn;
        e.detail = detail;
        // A default Place holds the values the builders use when a test gives none, so the
        // expectation follows them if they change.
        e.project = claude::Place{}.cwd;
        e.branch = claude::Place{}.branch;
    };
}

// Tested in two ways: first against written-out records, then by comparing the outcome with that
// of the same line holding a small number.
TEST(LogEventsParse, AnIntegerBeyondSixtyFourBitsKeepsItsLine) {
    // Valid JSON that simdjson alone refuses; the full parser reads such a line, and the
    // number is a double under the value rules, no integer.
    const std::string big = "123456789012345678901234567890";
    // Adds the model and the token sum that the assistant builder writes by default. If the line
    // were dropped because of its number, none of these fields would be set.
    auto claudeWith = [](Phase phase, std::string detail) {
        return [=](AgentEvent& e) {
            claudeState(phase, "", "", detail)(e);
            e.model = "claude-sonnet-4-5";
            e.context = ContextUsage{19454, std::nullopt};
        };
    };
    // The number sits in the tool's input, which the record does not show. It must not cost the
    // line its phase or tool name, with or without a minus sign.
    runCases(sources::kClaudeCode,
             {
                 {"a tool input holding one",
                  {claude::assistantTool("Bash", R"({"timeout":)" + big + "}", "t")},
                  claudeWith(Phase::running, "Bash")},
                 {"a waiting tool holding a negative one",
                  {claude::assistantTool("ExitPlanMode", R"({"n":-)" + big + "}", "t")},
                  claudeWith(Phase::waiting, "ExitPlanMode")},
             });
    runCases(sources::kCodex,
             {
                 {"an event holding one",
                  {codex::event(R"({"type":"task_started","turn_id":"t1","size":)" + big + "}")},
                  state(Phase::running, "t1", "")},
             });
    // Where the line's number is no text, and of repeated keys the first, count as they do
    // when simdjson reads the line itself (with a small number in its place).
    struct Alike {
        const char* source;
        std::string line;  // "N" stands for the number
    };
    // The first entry puts the number where a turn id is expected, after a turn t1 is already
    // shown. The second inserts a second "type" right after the opening brace, at position 1, so
    // "user" comes before the builder's "assistant". The third repeats turn_id; a parser that kept
    // the last of two equal keys would show t2 and give a different record.
    const Alike alike[] = {
        {sources::kCodex,
         codex::taskStarted("t1") + codex::event(R"({"type":"turn_started","turn_id":N})")},
        {sources::kClaudeCode,
         claude::assistantTool("Bash", R"({"n":N})", "t").insert(1, R"("type":"user",)")},
        {sources::kCodex,
         codex::event(R"({"type":"task_started","turn_id":"t1","turn_id":"t2","n":N})")},
    };
    for (const auto& r : alike) {
        // Searches for ":N}" and not for "N" alone, so no other capital N in the line is touched.
        // This requires the placeholder to be the last member of its object. The replacement works
        // on a copy, which leaves r.line intact for the second call and the failure message.
        auto with = [&](const std::string& number) {
            std::string line = r.line;
            return line.replace(line.find(":N}"), 3, ":" + number + "}");
        };
        // Two records from the same seed, one for each number. They are compared with each other,
        // so the test states no expected values of its own.
        AgentEvent fast = seed(r.source);
        AgentEvent full = seed(r.source);
        LogEvents::parse(with("1"), fast);
        LogEvents::parse(with(big), full);
        EXPECT_EQ(full, fast) << r.line;
    }
}

// The first prompt sets the title and later prompts leave it, while a custom title replaces it at
// any time. The turn comes from promptId, or from uuid when there is no usable promptId.
TEST(LogEventsClaude, PromptsTitlesAndTurns) {
    // Mixes leading spaces, a line feed and a tab, all of which must fold into the single spaces
    // of "Fix the cursor".
    const std::string prompt = claude::user("  Fix the\n\tcursor  ", "p-1");
    // The second prompt moves the turn from p-1 to p-2 but keeps the first title. A custom title
    // of 7 is no string and is ignored. A user record sets the phase to running even when it has
    // no message to take a title from.
    runCases(
        sources::kClaudeCode,
        {
            {"typed prompt", {prompt}, claudeState(Phase::running, "Fix the cursor", "p-1", "")},
            {"a second prompt keeps the first title",
             {prompt, claude::user("Second", "p-2")},
             claudeState(Phase::running, "Fix the cursor", "p-2", "")},
            {"a later custom title replaces it",
             {prompt, claude::customTitle("  Renamed  ")},
             claudeState(Phase::running, "Renamed", "p-1", "")},
            {"custom title of the wrong kind",
             {prompt, "{\"type\":\"custom-title\",\"customTitle\":7}\n"},
             claudeState(Phase::running, "Fix the cursor", "p-1", "")},
            {"tool results leave title and turn but clear the detail",
             {claude::assistantText("working", std::nullopt), claude::toolResult("toolu_1", "out")},
             [](AgentEvent& e) {
                 // A tool result arrives as a user record but is no prompt, so title and turn stay
                 // empty. The detail "working" of the assistant record before it is cleared.
                 claudeState(Phase::running, "", "", "")(e);
                 e.model = "claude-sonnet-4-5";
                 // The four default counts of the assistant builder, input, cache read, cache
                 // creation and output, which add up to 19454. They stay because a user record
                 // carries no usage.
                 e.context = ContextUsage{4 + 18000 + 1200 + 250, std::nullopt};
             }},
            {"turn from the uuid without a prompt id",
             {"{\"type\":\"user\",\"message\":{\"content\":\"hi\"},\"uuid\":\"u-7\"}\n"},
             [](AgentEvent& e) {
                 // Set field by field, since this raw record has neither cwd nor gitBranch.
                 e.phase = Phase::running;
                 e.title = "hi";
                 e.turn = "u-7";
             }},
            {"no turn id at all",
             {"{\"type\":\"user\",\"message\":{\"content\":\"hi\"},\"promptId\":4}\n"},
             [](AgentEvent& e) {
                 // A promptId of 4 is no string and there is no uuid, so the turn stays empty
                 // while the prompt is applied as usual.
                 e.phase = Phase::running;
                 e.title = "hi";
             }},
            {"user record without a message still runs",
             {"{\"type\":\"user\"}\n"},
             [](AgentEvent& e) { e.phase = Phase::running; }},
            {"sidechain records change nothing",
             {"{\"isSidechain\":true,\"cwd\":\"/x\",\"gitBranch\":\"b\",\"type\":\"user\","
              "\"message\":{\"content\":\"hi\"}}\n"},
             [](AgentEvent&) {}},
            {"folder and branch from any record",
             {"{\"cwd\":\"/p\",\"gitBranch\":\"dev\",\"type\":\"file-history-snapshot\"}\n",
              "{\"cwd\":\"  /q  \"}\n"},
             [](AgentEvent& e) {
                 // Paths are kept exactly as written, spaces included, because trimming could name
                 // a different folder. The second record has no gitBranch, so "dev" from the first
                 // one stays, and neither record moves the phase.
                 e.project = "  /q  ";
                 e.branch = "dev";
             }},
        });
}

// Blocks are applied in order, so the last text or tool_use block decides both phase and detail. A
// stop reason of end_turn then turns running into done but leaves waiting alone.
TEST(LogEventsClaude, AssistantMessages) {
    // The content is a raw JSON array including its brackets, which lets cases pass malformed
    // blocks.
    auto blocks = [](std::string_view content, std::optional<std::string_view> stop) {
        return claude::assistant(content, stop);
    };
    const std::string ask = R"({"type":"tool_use","id":"t","name":"AskUserQuestion","input":{}})";
    const std::string text = R"({"type":"text","text":" All  done "})";
    // Title and turn are expected to be empty, because assistant records set neither of them.
    // Model and context are the builder's defaults.
    auto expect = [](Phase phase, std::string detail) {
        return [=](AgentEvent& e) {
            claudeState(phase, "", "", detail)(e);
            e.model = "claude-sonnet-4-5";
            e.context = ContextUsage{19454, std::nullopt};
        };
    };
    // With a question followed by text, the text wins: the record runs, or is done at end_turn.
    // The other way round it waits, even with end_turn, since the user still has to answer.
    // Thinking blocks leave the earlier done and "a" in place. One element that is no object makes
    // the whole list unread, so the question before the 5 does not count. A turn_duration record
    // ends a running turn but not a waiting one, and an error flag without a message leaves the
    // record idle.
    runCases(
        sources::kClaudeCode,
        {
            {"question then text runs",
             {blocks("[" + ask + "," + text + "]", std::nullopt)},
             expect(Phase::running, "All done")},
            {"question then text at the end of the turn",
             {blocks("[" + ask + "," + text + "]", "end_turn")},
             expect(Phase::done, "All done")},
            {"text then question waits",
             {blocks("[" + text + "," + ask + "]", "end_turn")},
             expect(Phase::waiting, "AskUserQuestion")},
            {"plan approval waits",
             {claude::assistantTool("ExitPlanMode", "{}", "t")},
             expect(Phase::waiting, "ExitPlanMode")},
            {"other tools run",
             {claude::assistantTool(" Bash ", "{}", "t")},
             expect(Phase::running, "Bash")},
            {"tool without a name",
             {blocks(R"([{"type":"tool_use","name":5}])", std::nullopt)},
             expect(Phase::running, "")},
            {"text block without text",
             {blocks(R"([{"type":"text"}])", "end_turn")},
             expect(Phase::done, "")},
            {"thinking changes nothing",
             {claude::assistantText("a", "end_turn"),
              blocks(R"([{"type":"thinking","thinking":"hmm"},{"type":"redacted"}])",
                     std::nullopt)},
             expect(Phase::done, "a")},
            {"blocks with a non-object element are not read",
             {claude::assistantText("a", "end_turn"), blocks("[" + ask + ",5]", std::nullopt)},
             expect(Phase::done, "a")},
            {"API error fails",
             {claude::record(
                 R"("type":"assistant","message":{"content":[{"type":"text","text":"x"}]},"isApiErrorMessage":true)")},
             [](AgentEvent& e) { claudeState(Phase::failed, "", "", "x")(e); }},
            {"assistant without a message",
             {claude::record(R"("type":"assistant","isApiErrorMessage":true)")},
             [](AgentEvent& e) { claudeState(Phase::idle, "", "", "")(e); }},
            {"model is taken as written",
             {claude::assistantText("a", std::nullopt, {}, "  claude  x ")},
             [](AgentEvent& e) {
                 // The model name is an identifier and keeps its spaces, in contrast to titles,
                 // details and tool names, which are trimmed.
                 claudeState(Phase::running, "", "", "a")(e);
                 e.model = "  claude  x ";
                 e.context = ContextUsage{19454, std::nullopt};
             }},
            {"turn duration ends a running turn",
             {claude::assistantText("a", std::nullopt), claude::turnDuration()},
             expect(Phase::done, "a")},
            {"turn duration leaves a waiting turn",
             {claude::assistantTool("AskUserQuestion", "{}", "t"), claude::turnDuration()},
             expect(Phase::waiting, "AskUserQuestion")},
            {"other system records",
             {claude::assistantText("a", std::nullopt),
              claude::record(R"("type":"system","subtype":"compact_boundary")")},
             expect(Phase::running, "a")},
        });
}

// The context is the sum of those of the four counts that are valid. If none is valid the earlier
// context stays, but a sum above the limit removes it.
TEST(LogEventsClaude, UsageGivesContext) {
    // The message has usage and no content, so no block can move the phase and the record stays
    // idle. The body is raw JSON, which permits counts of any kind.
    auto usage = [](std::string_view body) {
        return claude::record("\"type\":\"assistant\",\"message\":{\"usage\":" + std::string(body) +
                              "}");
    };
    // Leaves a context of 10 + 5 = 15, so the later cases can tell a kept context from a removed
    // one.
    const std::string first = usage(R"({"input_tokens":10,"output_tokens":5})");
    auto context = [](std::optional<ContextUsage> c) {
        return [=](AgentEvent& e) {
            claudeState(Phase::idle, "", "", "")(e);
            e.context = c;
        };
    };
    // 4 + 18000 + 1200 + 250 gives 19454. Two counts of 600000000 are each valid, but their sum of
    // 1200000000 passes the limit of 1000000000 and clears the context. A single count of
    // 1000000001 is merely left out, and the 7.0 beside it is whole and gives 7. A string, a
    // Boolean and 2.5 leave nothing to add, so 15 remains.
    runCases(
        sources::kClaudeCode,
        {
            {"all four counts",
             {usage(
                 R"({"input_tokens":4,"cache_read_input_tokens":18000,"cache_creation_input_tokens":1200,"output_tokens":250})")},
             context(ContextUsage{19454, std::nullopt})},
            {"a sum above the limit removes the context",
             {first, usage(R"({"input_tokens":600000000,"cache_read_input_tokens":600000000})")},
             context(std::nullopt)},
            {"only a negative count leaves it",
             {first, usage(R"({"input_tokens":-5})")},
             context(ContextUsage{15, std::nullopt})},
            {"counts above the limit are left out",
             {first, usage(R"({"input_tokens":1000000001,"output_tokens":7.0})")},
             context(ContextUsage{7, std::nullopt})},
            {"counts of other kinds are left out",
             {first,
              usage(R"({"input_tokens":"9","output_tokens":true,"cache_read_input_tokens":2.5})")},
             context(ContextUsage{15, std::nullopt})},
            {"usage that is not an object",
             {first, usage("[1]")},
             context(ContextUsage{15, std::nullopt})},
        });
}

// Hands one parsed record straight to the record rules, without the line splitting and repair that
// parse performs. The parser is declared first because the record refers to its memory.
TEST(LogEventsClaude, DirectCallAppliesOneRecord) {
    simdjson::dom::parser parser;
    simdjson::dom::element record;
    ASSERT_EQ(parser.parse(claude::assistantText("  Done  ", "end_turn")).get(record),
              simdjson::SUCCESS);
    AgentEvent event = seed(sources::kClaudeCode);
    LogEvents::claude(simdjson::dom::object(record), event);
    EXPECT_EQ(event.phase, Phase::done);
    EXPECT_EQ(event.detail, "Done");
}

// The builders are shared with the monitor's tests, the benchmarks and the sample home: what
// they write must be the valid lines the reader expects, at the exact lengths asked for.
TEST(LogBuilders, WriteValidObjectLinesOfExactLengths) {
    // Each filler is written once at its smallest length and once at 5000 bytes, joined without a
    // separator. A filler that lacked its closing line feed would run into the next and fail to
    // parse.
    const std::string logs[] = {
        codex::turn("t1", 6000, 3),
        claude::turn("p-1", 6000, 3),
        testing::harness::turn(2, 6000, 3),
        codex::filler(codex::kMinFiller) + codex::filler(5000),
        claude::filler(claude::kMinFiller) + claude::filler(5000),
        testing::harness::filler(testing::harness::kMinFiller) + testing::harness::filler(5000),
    };
    simdjson::dom::parser parser;
    for (const auto& log : logs) {
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            // This has to stop the test. If the loop went on with npos, end + 1 would wrap to 0
            // and the log would be walked from the start forever.
            ASSERT_NE(end, std::string::npos);
            std::string line = log.substr(at, end - at);
            simdjson::dom::element value;
            EXPECT_EQ(parser.parse(line).get(value), simdjson::SUCCESS) << line;
            EXPECT_TRUE(value.is_object()) << line;
            at = end + 1;
        }
    }
    // 524289 is 512 KiB plus one byte. The builder has to hit it exactly, since tests around a
    // size limit depend on single bytes.
    EXPECT_EQ(testing::fillTo(524289, codex::kMinFiller, codex::filler).size(), 524289u);
    EXPECT_EQ(codex::filler(777).size(), 777u);
    EXPECT_EQ(claude::filler(777).size(), 777u);
    EXPECT_EQ(testing::harness::filler(777).size(), 777u);
}

}  // namespace
}  // namespace korvane
