#pragma once
// Builders of agents' session logs for tests, benchmarks and sample homes: Codex rollout
// lines, Claude Code project log lines and DeepSeek Harness v4 logs, plain or as zstd frames.
// Every line builder returns one compact JSON object followed by a line feed; `payload` and
// `data` arguments are JSON texts, taken as they are (so a test can pass malformed ones).
// Filler lines of an exact length let a test build a log of an exact size. Pure functions,
// any thread. Users of the zstd builders link libzstd (the integrations library does).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::testing {

// Deterministic prose of about `length` bytes: words, punctuation, some Cyrillic, quotes
// and line breaks, as agents' messages hold them. The same seed gives the same text.
std::string prose(size_t length, uint32_t seed = 1);
// A JSON string literal (quotes included) of the text.
std::string quoted(std::string_view text);

// Concatenates lines built by `lineOfLength(n)` (each exactly n bytes, n >= minLength) into
// exactly `size` bytes; `size` must be 0 or at least `minLength`.
template <class F>
std::string fillTo(size_t size, size_t minLength, F&& lineOfLength, size_t typical = 1024) {
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        size_t left = size - out.size();
        size_t n = left <= typical + minLength ? left : typical;
        out += lineOfLength(n);
    }
    return out;
}

namespace codex {

inline constexpr std::string_view kTimestamp = "2025-03-01T10:15:30.123Z";
inline constexpr std::string_view kThread = "0195a3c2-7d41-7b10-9f2e-3c4d5e6f7a81";

// {"timestamp":…,"type":…,"payload":…}
std::string line(std::string_view type, std::string_view payload,
                 std::string_view timestamp = kTimestamp);
// An "event_msg" line.
std::string event(std::string_view payload, std::string_view timestamp = kTimestamp);

std::string sessionMeta(std::string_view cwd, std::string_view id = kThread);
std::string turnContext(std::string_view cwd, std::string_view model = "gpt-5-codex");
std::string taskStarted(std::string_view turn);
std::string taskComplete(std::string_view turn, std::optional<std::string_view> lastMessage);
std::string userMessage(std::string_view text);
std::string agentMessage(std::string_view text);
std::string itemCompleted(std::string_view turn, std::string_view item);
std::string execApprovalRequest(std::string_view turn);

struct Window {
    int64_t minutes;
    double used;
    double resetsAt;  // seconds since 1970
};
std::string tokenCount(int64_t lastTotal, std::optional<int64_t> contextWindow,
                       std::optional<Window> primary, std::optional<Window> secondary,
                       std::string_view timestamp = kTimestamp);

// "response_item" lines, which the reader passes over.
std::string message(std::string_view role, std::string_view text);
std::string reasoning(std::string_view summary);
std::string functionCall(std::string_view name, std::string_view arguments,
                         std::string_view callId);
std::string functionCallOutput(std::string_view callId, std::string_view output);

// The lines of one realistic turn (context, prompt, reasoning, a few tool calls with their
// output, messages, token counts, completion), about `textLength` bytes of prose in all.
std::string turn(std::string_view turnId, size_t textLength, uint32_t seed = 1);
// A "response_item" message line of exactly `length` bytes (at least kMinFiller).
std::string filler(size_t length);
inline constexpr size_t kMinFiller = 160;

}  // namespace codex

namespace claude {

inline constexpr std::string_view kSession = "5b1c9a4e-2f3d-4e8a-9b7c-6d5e4f3a2b1c";

// Where a session runs: stamped into every record.
struct Place {
    std::string cwd = "/home/user/work/korvane";
    std::string branch = "main";
    std::string session = std::string(kSession);
    std::string version = "1.0.58";
};

// A typed prompt ("message"."content" is a string).
std::string user(std::string_view prompt, std::optional<std::string_view> promptId = "p-1",
                 const Place& place = {});
// A user record carrying a tool result (content is a list).
std::string toolResult(std::string_view toolUseId, std::string_view output,
                       const Place& place = {});
struct Usage {
    int64_t input = 4;
    int64_t cacheRead = 18000;
    int64_t cacheCreation = 1200;
    int64_t output = 250;
};
// An assistant message with one text block.
std::string assistantText(std::string_view text, std::optional<std::string_view> stopReason,
                          const Usage& usage = {}, std::string_view model = "claude-sonnet-4-5",
                          const Place& place = {});
// An assistant message with one tool_use block.
std::string assistantTool(std::string_view name, std::string_view input, std::string_view id,
                          const Usage& usage = {}, std::string_view model = "claude-sonnet-4-5",
                          const Place& place = {});
// An assistant message from content blocks (a JSON array text) and a stop reason.
std::string assistant(std::string_view content, std::optional<std::string_view> stopReason,
                      const Usage& usage = {}, std::string_view model = "claude-sonnet-4-5",
                      const Place& place = {});
std::string turnDuration(int64_t milliseconds = 41250, const Place& place = {});
std::string customTitle(std::string_view title, const Place& place = {});
// A record of any shape, with the place's fields added in front of `fields` (JSON members
// without braces, e.g. R"("type":"x")").
std::string record(std::string_view fields, const Place& place = {});

// The records of one realistic turn: prompt, assistant text and tool calls with results,
// the final answer with "end_turn", the turn duration; about `textLength` bytes of prose.
std::string turn(std::string_view promptId, size_t textLength, uint32_t seed = 1,
                 const Place& place = {});
// A "summary" record (no place, so it changes nothing) of exactly `length` bytes.
std::string filler(size_t length);
inline constexpr size_t kMinFiller = 96;

}  // namespace claude

namespace harness {

inline constexpr std::string_view kSession = "ses_2f8c1d7e9a";

std::string header(std::string_view id = kSession, std::string_view cwd = "/home/user/work/app",
                   std::optional<int64_t> delegationDepth = 0,
                   std::optional<std::string_view> parentSession = std::nullopt,
                   int64_t version = 4);
std::string record(std::string_view type, std::string_view data);
std::string turnStart(int64_t turn);
std::string turnEnd(int64_t turn, std::optional<std::string_view> kind);
std::string stepStart(int64_t turn);
std::string stepEnd(int64_t turn);
std::string toolCall(int64_t turn, std::string_view name, std::string_view callId);
std::string toolResult(int64_t turn, std::string_view callId, std::string_view output = "ok");
std::string approvalAsked(int64_t turn, std::string_view id);
std::string approvalDecided(int64_t turn, std::string_view id);
std::string assistantMessage(int64_t turn, std::string_view text);
std::string title(std::string_view text);
std::string modelSelection(std::string_view model);

// A realistic turn: start, steps, a tool call with its result, the answer, the end.
std::string turn(int64_t turn, size_t textLength, uint32_t seed = 1);
// An "assistant/message" record of exactly `length` bytes whose text is hard to compress.
std::string filler(size_t length, int64_t turn = 0, uint32_t seed = 1);
inline constexpr size_t kMinFiller = 96;

// The metadata document ("record" → "rows" → …); absent values are left out.
struct Metadata {
    std::optional<std::string> title;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> pressureTokens;  // JSON text, so tests can give odd kinds
    std::optional<std::string> contextWindow;   // JSON text
};
std::string metadata(const Metadata& fields);

// One zstd frame of the bytes (ZSTD_compress).
std::string zstdFrame(std::string_view bytes, int level = 3);
// Frames of `linesPerFrame` lines each, concatenated.
std::string zstdFrames(std::string_view lines, size_t linesPerFrame);
// A frame in the legacy v0.7 format holding the bytes as raw blocks.
std::string legacyFrameV07(std::string_view bytes);

}  // namespace harness

}  // namespace korvane::testing
