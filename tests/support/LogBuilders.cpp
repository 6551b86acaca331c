/*
 * Builds log text in the shapes of Codex, Claude Code and DeepSeek Harness, as strings of JSON
 * lines that tests can join and write to files. Each of the three has a base function that wraps a
 * payload in the common envelope, builders for single records, and a turn() that strings records
 * into a whole exchange. Parameters holding plain text go through quoted(), while those holding
 * JSON are pasted in as they are and must already be valid. Generated text depends on a length and
 * a seed, so equal arguments give equal bytes within a run. The harness part also packs lines into
 * zstd frames.
 */
#include "support/LogBuilders.h"

#include <zstd.h>

#include <cstdio>
#include <functional>

namespace korvane::testing {
namespace {

// Gives up to 15 significant digits without padding zeros, unlike std::to_string: 12.5 stays 12.5,
// and 1.9e9 comes out as 1900000000 without an exponent.
std::string number(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// A stable id of the 8-4-4-4-12 form from some text.
std::string uuidFor(std::string_view text) {
    // The digits come from one 64-bit hash, the last group from its product with an odd constant.
    // The fixed 4 and 8 mark a version 4 UUID. std::hash promises equal results within one run of
    // the program, so these ids are not fit to be stored as expected values.
    uint64_t h = std::hash<std::string_view>{}(text);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08x-%04x-4%03x-8%03x-%012llx",
                  static_cast<unsigned>(h >> 32), static_cast<unsigned>(h >> 16) & 0xffff,
                  static_cast<unsigned>(h >> 4) & 0xfff, static_cast<unsigned>(h) & 0xfff,
                  static_cast<unsigned long long>(h * 0x9E3779B97F4A7C15ull) & 0xffffffffffffull);
    return buffer;
}

// A linear congruential generator on unsigned 64-bit arithmetic, where overflow wraps by
// definition, so a seed gives the same sequence on different platforms. The low bits of such a
// generator repeat quickly, which is why next() returns the top 31.
struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// Base64-like text that zstd cannot shrink much.
std::string noise(size_t length, uint32_t seed) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Random random{seed * 2654435761ull + 7};
    std::string out(length, 'A');
    // The alphabet has 64 characters, so the remainder cannot reach the end mark of the array.
    // None of them needs escaping in JSON, which the harness filler relies on for its exact
    // length.
    for (auto& c : out)
        c = kAlphabet[random.next() % 64];
    return out;
}

// The first `n` bytes or fewer, never ending inside a UTF-8 sequence.
std::string_view prefix(std::string_view text, size_t n) {
    if (n >= text.size()) return text;
    // A byte of the form 10xxxxxx at n means the cut would split a character, so the cut moves
    // back to where that character starts. For the text aфb and n = 2 the result is a.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

std::string optionalText(std::optional<std::string_view> text) {
    // An absent value becomes the bare JSON word null, not a string.
    return text ? quoted(*text) : "null";
}

}  // namespace

// Mixes words, code marks, quotes, line breaks and Cyrillic, so that escapes and multi-byte
// characters turn up in the logs. The result has length bytes or at most two fewer.
std::string prose(size_t length, uint32_t seed) {
    static constexpr const char* kWords[] = {
        "the",    "function", "returns",  "a",      "value",  "when",     "cursor", "offset",
        "line",   "reads",    "log",      "test",   "build",  "cmake",    "src/",   "main.cpp",
        "файл",   "строка",   "проверка", "готово", "ошибка", "we",       "should", "check",
        "result", "error",    "handle",   "index",  "{x}",    "`read()`", "path",   "=>",
        "42",     "0.5",      "(see",     "above)", "and",    "then",     "it",     "works"};
    static constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
    Random random{seed * 0x9E3779B97F4A7C15ull + 1};
    std::string out;
    out.reserve(length + 16);
    while (out.size() < length) {
        uint32_t r = random.next();
        out += kWords[r % kCount];
        // Uses other bits than the word choice. Four of the 40 values give punctuation or a line
        // break, so about one word in ten is followed by more than a space.
        uint32_t s = (r >> 8) % 40;
        if (s == 0)
            out += ".\n\n";
        else if (s == 1)
            out += ", ";
        else if (s == 2)
            out += " \"quoted\" ";
        else if (s == 3)
            out += "\n- ";
        else
            out += ' ';
    }
    out.resize(length);
    // Never end inside a multi-byte character.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
    // The loop above has stripped the continuation bytes, so a lead byte left at the end has lost
    // its rest and goes too. A Cyrillic letter that did fit whole is dropped the same way, which
    // costs two bytes.
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    return out;
}

// Turns raw text into a JSON string, quotes included. UTF-8 passes through unchanged, so text cut
// inside a character would give an invalid line; prose() and prefix() take care not to cut there.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// ---- Codex ----

namespace codex {

// payload is JSON text and goes in unescaped. The line break at the end lets callers join records
// with a plain +.
std::string line(std::string_view type, std::string_view payload, std::string_view timestamp) {
    std::string out =
        "{\"timestamp\":" + quoted(timestamp) + ",\"type\":" + quoted(type) + ",\"payload\":";
    out += payload;
    out += "}\n";
    return out;
}

std::string event(std::string_view payload, std::string_view timestamp) {
    return line("event_msg", payload, timestamp);
}

std::string sessionMeta(std::string_view cwd, std::string_view id) {
    return line("session_meta", "{\"id\":" + quoted(id) + ",\"timestamp\":" + quoted(kTimestamp) +
                                    ",\"cwd\":" + quoted(cwd) +
                                    ",\"originator\":\"codex_cli_rs\",\"cli_version\":\"0.46.0\","
                                    "\"instructions\":null,\"source\":\"cli\",\"git\":{"
                                    "\"commit_hash\":\"4be1f0d\",\"branch\":\"main\","
                                    "\"repository_url\":\"git@example.com:user/app.git\"}}");
}

std::string turnContext(std::string_view cwd, std::string_view model) {
    return line("turn_context", "{\"cwd\":" + quoted(cwd) +
                                    ",\"approval_policy\":\"on-request\",\"sandbox_policy\":{"
                                    "\"mode\":\"workspace-write\",\"network_access\":false},"
                                    "\"model\":" +
                                    quoted(model) + ",\"effort\":\"medium\",\"summary\":\"auto\"}");
}

std::string taskStarted(std::string_view turn) {
    return event("{\"type\":\"task_started\",\"turn_id\":" + quoted(turn) +
                 ",\"model_context_window\":272000}");
}

// Without a last message the key stays, with null as its value.
std::string taskComplete(std::string_view turn, std::optional<std::string_view> lastMessage) {
    return event("{\"type\":\"task_complete\",\"turn_id\":" + quoted(turn) +
                 ",\"last_agent_message\":" + optionalText(lastMessage) + "}");
}

std::string userMessage(std::string_view text) {
    return event("{\"type\":\"user_message\",\"message\":" + quoted(text) +
                 ",\"kind\":\"plain\",\"images\":[]}");
}

std::string agentMessage(std::string_view text) {
    return event("{\"type\":\"agent_message\",\"message\":" + quoted(text) + "}");
}

// item is a JSON object pasted in as it is, so a test can use an item type that has no builder
// here.
std::string itemCompleted(std::string_view turn, std::string_view item) {
    return event("{\"type\":\"item_completed\",\"turn_id\":" + quoted(turn) +
                 ",\"item\":" + std::string(item) + "}");
}

std::string execApprovalRequest(std::string_view turn) {
    return event("{\"type\":\"exec_approval_request\",\"call_id\":\"call_Qx81\",\"turn_id\":" +
                 quoted(turn) +
                 ",\"command\":[\"bash\",\"-lc\",\"cargo test\"],\"cwd\":\"/home/user/work/app\","
                 "\"reason\":\"needs network\"}");
}

// Splits the total so that input and output add up to it again: 24000 gives 21600 input and 2400
// output, with 12000 cached. The same figures serve as both total and last usage.
std::string tokenCount(int64_t lastTotal, std::optional<int64_t> contextWindow,
                       std::optional<Window> primary, std::optional<Window> secondary,
                       std::string_view timestamp) {
    auto window = [](const Window& w) {
        return "{\"used_percent\":" + number(w.used) +
               ",\"window_minutes\":" + std::to_string(w.minutes) +
               ",\"resets_at\":" + number(w.resetsAt) + "}";
    };
    std::string usage =
        "{\"input_tokens\":" + std::to_string(lastTotal - lastTotal / 10) +
        ",\"cached_input_tokens\":" + std::to_string(lastTotal / 2) +
        ",\"output_tokens\":" + std::to_string(lastTotal / 10) +
        ",\"reasoning_output_tokens\":0,\"total_tokens\":" + std::to_string(lastTotal) + "}";
    std::string payload = "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + usage +
                          ",\"last_token_usage\":" + usage;
    // From here on an absent value leaves its key out altogether instead of writing null.
    if (contextWindow) payload += ",\"model_context_window\":" + std::to_string(*contextWindow);
    payload += "},\"rate_limits\":{\"limit_id\":\"codex\"";
    if (primary) payload += ",\"primary\":" + window(*primary);
    if (secondary) payload += ",\"secondary\":" + window(*secondary);
    payload += "}}";
    return event(payload, timestamp);
}

std::string message(std::string_view role, std::string_view text) {
    std::string_view kind = role == "user" ? "input_text" : "output_text";
    return line("response_item", "{\"type\":\"message\",\"role\":" + quoted(role) +
                                     ",\"content\":[{\"type\":" + quoted(kind) +
                                     ",\"text\":" + quoted(text) + "}]}");
}

// The noise is seeded with the length of the summary, so two summaries of equal length carry the
// same encrypted text.
std::string reasoning(std::string_view summary) {
    return line("response_item",
                "{\"type\":\"reasoning\",\"summary\":[{\"type\":\"summary_text\",\"text\":" +
                    quoted(summary) + "}],\"content\":null,\"encrypted_content\":\"gAAAAAB" +
                    noise(320, static_cast<uint32_t>(summary.size())) + "\"}");
}

// arguments is JSON that travels as a string, so quoted() escapes its quotes, and a reader has to
// parse it a second time to reach the command.
std::string functionCall(std::string_view name, std::string_view arguments,
                         std::string_view callId) {
    return line("response_item", "{\"type\":\"function_call\",\"name\":" + quoted(name) +
                                     ",\"arguments\":" + quoted(arguments) +
                                     ",\"call_id\":" + quoted(callId) + "}");
}

std::string functionCallOutput(std::string_view callId, std::string_view output) {
    return line("response_item", "{\"type\":\"function_call_output\",\"call_id\":" +
                                     quoted(callId) + ",\"output\":" + quoted(output) + "}");
}

// Plays one finished turn: context, prompt, start, reasoning, three shell calls with output and
// token count, answer, end. textLength is a scale and not the size of the result: 1500 gives about
// 83 bytes of prompt, 158 of reasoning, and 258 for each output and for the answer. The prompt
// appears in two records and the answer in three. The + 8 keeps the texts from being empty at
// length 0.
std::string turn(std::string_view turnId, size_t textLength, uint32_t seed) {
    const std::string cwd = "/home/user/work/app";
    std::string out;
    out += turnContext(cwd);
    std::string prompt = prose(textLength / 20 + 8, seed);
    out += message("user", prompt);
    out += userMessage(prompt);
    out += taskStarted(turnId);
    out += reasoning(prose(textLength / 10 + 8, seed + 1));
    for (uint32_t call = 0; call < 3; ++call) {
        // Seed and call number make up the id, so turns with different seeds can share a log
        // without a clash of call ids.
        std::string id = "call_" + std::to_string(seed) + "_" + std::to_string(call);
        out += functionCall("shell",
                            "{\"command\":[\"bash\",\"-lc\",\"rg -n cursor src\"],\"workdir\":" +
                                quoted(cwd) + ",\"timeout_ms\":120000}",
                            id);
        out += functionCallOutput(
            id, "{\"output\":" + quoted(prose(textLength / 6 + 8, seed + 2 + call)) +
                    ",\"metadata\":{\"exit_code\":0,\"duration_seconds\":0.4}}");
        // Usage grows with the calls: 24000, 24900 and 25800 tokens, and 12.5, 13.5 and 14.5
        // percent of the primary window.
        out += tokenCount(24000 + call * 900, 272000, Window{300, 12.5 + call, 1740830130},
                          Window{10080, 40.0, 1741300000});
    }
    std::string answer = prose(textLength / 6 + 8, seed + 9);
    out += agentMessage(answer);
    out += message("assistant", answer);
    out += taskComplete(turnId, answer);
    return out;
}

std::string filler(size_t length) {
    // The record is measured once with an empty text and then padded with x, which needs no
    // escaping, so the line has exactly length bytes with its line break. length must not be below
    // this base, since the unsigned subtraction would wrap around.
    static const size_t kBase = message("assistant", "").size();
    return message("assistant", std::string(length - kBase, 'x'));
}

}  // namespace codex

// ---- Claude Code ----

namespace claude {

// fields is a run of JSON members without braces or outer commas. Both ids are hashed from it,
// uuid from the whole text and parentUuid from its first half. Equal fields thus give equal ids,
// and parentUuid is not the uuid of the record before.
std::string record(std::string_view fields, const Place& place) {
    std::string out =
        "{\"parentUuid\":\"" + uuidFor(fields.substr(0, fields.size() / 2)) +
        "\",\"isSidechain\":false,\"userType\":\"external\",\"cwd\":" + quoted(place.cwd) +
        ",\"sessionId\":" + quoted(place.session) + ",\"version\":" + quoted(place.version) +
        ",\"gitBranch\":" + quoted(place.branch) + ",";
    out += fields;
    out += ",\"uuid\":\"" + uuidFor(fields) + "\",\"timestamp\":\"2025-03-01T10:15:30.123Z\"}\n";
    return out;
}

std::string user(std::string_view prompt, std::optional<std::string_view> promptId,
                 const Place& place) {
    std::string fields =
        "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":" + quoted(prompt) + "}";
    // Without a prompt id the key is missing, not null.
    if (promptId) fields += ",\"promptId\":" + quoted(*promptId);
    return record(fields, place);
}

// The message carries the full output and stdout just its first quarter. prefix() keeps that cut
// from splitting a character, which would make the line invalid UTF-8.
std::string toolResult(std::string_view toolUseId, std::string_view output, const Place& place) {
    return record(
        "\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":" +
            quoted(toolUseId) + ",\"type\":\"tool_result\",\"content\":" + quoted(output) +
            ",\"is_error\":false}]},\"toolUseResult\":{\"stdout\":" +
            quoted(prefix(output, output.size() / 4)) + ",\"stderr\":\"\",\"interrupted\":false}",
        place);
}

// content is a JSON array pasted in as it is. The message id is derived from the content and the
// request id from the model, so two records with equal content share a message id. The 18
// characters taken are the first three groups of the uuid form.
std::string assistant(std::string_view content, std::optional<std::string_view> stopReason,
                      const Usage& usage, std::string_view model, const Place& place) {
    std::string fields =
        "\"message\":{\"id\":\"msg_01" + uuidFor(content).substr(0, 18) +
        "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":" + quoted(model) +
        ",\"content\":" + std::string(content) + ",\"stop_reason\":" + optionalText(stopReason) +
        ",\"stop_sequence\":null,\"usage\":{\"input_tokens\":" + std::to_string(usage.input) +
        ",\"cache_creation_input_tokens\":" + std::to_string(usage.cacheCreation) +
        ",\"cache_read_input_tokens\":" + std::to_string(usage.cacheRead) +
        ",\"output_tokens\":" + std::to_string(usage.output) +
        ",\"service_tier\":\"standard\"}},\"requestId\":\"req_011C" + uuidFor(model).substr(0, 12) +
        "\",\"type\":\"assistant\"";
    return record(fields, place);
}

std::string assistantText(std::string_view text, std::optional<std::string_view> stopReason,
                          const Usage& usage, std::string_view model, const Place& place) {
    return assistant("[{\"type\":\"text\",\"text\":" + quoted(text) + "}]", stopReason, usage,
                     model, place);
}

// input must be JSON text. The stop reason is fixed to tool_use, so the turn counts on a
// toolResult with the same id to go on.
std::string assistantTool(std::string_view name, std::string_view input, std::string_view id,
                          const Usage& usage, std::string_view model, const Place& place) {
    return assistant("[{\"type\":\"tool_use\",\"id\":" + quoted(id) + ",\"name\":" + quoted(name) +
                         ",\"input\":" + std::string(input) + "}]",
                     "tool_use", usage, model, place);
}

std::string turnDuration(int64_t milliseconds, const Place& place) {
    return record("\"type\":\"system\",\"subtype\":\"turn_duration\",\"durationMs\":" +
                      std::to_string(milliseconds) + ",\"isMeta\":false",
                  place);
}

// Does not use record(), as this line has no uuid, time or working folder; of the place it takes
// the session id alone.
std::string customTitle(std::string_view title, const Place& place) {
    return "{\"type\":\"custom-title\",\"customTitle\":" + quoted(title) +
           ",\"sessionId\":" + quoted(place.session) + "}\n";
}

// Writes the prompt, a thinking message without a stop reason, three Bash calls with their
// results, the answer with end_turn, and last the duration. With textLength 1200 the prompt has
// about 68 bytes, the thinking 128, each result 248 and the answer 128.
std::string turn(std::string_view promptId, size_t textLength, uint32_t seed, const Place& place) {
    std::string out;
    out += user(prose(textLength / 20 + 8, seed), promptId, place);
    out += assistant(
        "[{\"type\":\"thinking\",\"thinking\":" + quoted(prose(textLength / 10 + 8, seed + 1)) +
            ",\"signature\":\"Eq" + std::string(200, 'Q') + "\"},{\"type\":\"text\",\"text\":" +
            quoted(prose(textLength / 20 + 8, seed + 2)) + "}]",
        std::nullopt, Usage{}, "claude-sonnet-4-5", place);
    for (uint32_t call = 0; call < 3; ++call) {
        // Ten numbers are set aside per seed: seed 4 gives 40 to 42 and seed 5 starts at 50. The
        // result below repeats the id, which pairs it with its call.
        std::string id = "toolu_01" + std::to_string(seed * 10 + call);
        out += assistantTool("Bash",
                             "{\"command\":\"rg -n cursor src\",\"description\":\"Find uses\"}", id,
                             Usage{3, 20000 + call * 700, 400, 90}, "claude-sonnet-4-5", place);
        out += toolResult(id, prose(textLength / 5 + 8, seed + 3 + call), place);
    }
    out += assistantText(prose(textLength / 10 + 8, seed + 9), "end_turn", Usage{},
                         "claude-sonnet-4-5", place);
    out += turnDuration(41250, place);
    return out;
}

// Head and tail take 82 bytes, line break included, so filler(200) holds 118 letters x. A length
// below 82 would make the unsigned subtraction wrap around.
std::string filler(size_t length) {
    static const std::string kHead = "{\"type\":\"summary\",\"summary\":\"";
    static const std::string kTail = "\",\"leafUuid\":\"" + uuidFor("leaf") + "\"}\n";
    return kHead + std::string(length - kHead.size() - kTail.size(), 'x') + kTail;
}

}  // namespace claude

// ---- DeepSeek Harness ----

namespace harness {

// Goes in front of the records of a session. Depth and parent leave no key behind when absent, and
// version is a parameter so that a test can write a header of another version.
std::string header(std::string_view id, std::string_view cwd,
                   std::optional<int64_t> delegationDepth,
                   std::optional<std::string_view> parentSession, int64_t version) {
    std::string out = "{\"type\":\"session\",\"version\":" + std::to_string(version) +
                      ",\"id\":" + quoted(id) + ",\"cwd\":" + quoted(cwd);
    if (delegationDepth) out += ",\"delegationDepth\":" + std::to_string(*delegationDepth);
    if (parentSession) out += ",\"parentSession\":" + quoted(*parentSession);
    out += ",\"createdAt\":\"2025-03-01T10:15:30.123Z\"}\n";
    return out;
}

// The time is the same in each record, so records differ by type and data alone. data must be JSON
// text.
std::string record(std::string_view type, std::string_view data) {
    return "{\"type\":" + quoted(type) + ",\"ts\":1740824130123,\"data\":" + std::string(data) +
           "}\n";
}

namespace {
// A bare member without braces, so that callers can put further members after it.
std::string turnField(int64_t turn) {
    return "\"turn\":" + std::to_string(turn);
}
}  // namespace

std::string turnStart(int64_t turn) {
    return record("turn/start", "{" + turnField(turn) + ",\"input\":{\"text\":\"fix the tests\"}}");
}

std::string turnEnd(int64_t turn, std::optional<std::string_view> kind) {
    std::string data = "{" + turnField(turn);
    // Without a kind the whole reason object is missing, not just the kind.
    if (kind) data += ",\"reason\":{\"kind\":" + quoted(*kind) + "}";
    return record("turn/end", data + "}");
}

std::string stepStart(int64_t turn) {
    return record("step/start", "{" + turnField(turn) + ",\"step\":1}");
}

std::string stepEnd(int64_t turn) {
    return record("step/end", "{" + turnField(turn) + ",\"step\":1,\"finish\":\"tool-calls\"}");
}

std::string toolCall(int64_t turn, std::string_view name, std::string_view callId) {
    return record("tool/call", "{" + turnField(turn) + ",\"callId\":" + quoted(callId) +
                                   ",\"name\":" + quoted(name) + ",\"args\":{\"path\":\"src\"}}");
}

// The id sits inside message as toolCallId, while toolCall writes it as callId; the two must hold
// the same text to belong together.
std::string toolResult(int64_t turn, std::string_view callId, std::string_view output) {
    return record("tool/result", "{" + turnField(turn) + ",\"message\":{\"toolCallId\":" +
                                     quoted(callId) + ",\"content\":" + quoted(output) + "}}");
}

std::string approvalAsked(int64_t turn, std::string_view id) {
    return record("approval/asked",
                  "{" + turnField(turn) + ",\"id\":" + quoted(id) + ",\"tool\":\"bash\"}");
}

std::string approvalDecided(int64_t turn, std::string_view id) {
    return record("approval/decided",
                  "{" + turnField(turn) + ",\"id\":" + quoted(id) + ",\"decision\":\"allow\"}");
}

std::string assistantMessage(int64_t turn, std::string_view text) {
    return record("assistant/message", "{" + turnField(turn) + ",\"text\":" + quoted(text) + "}");
}

std::string title(std::string_view text) {
    return record("session/title", "{\"title\":" + quoted(text) + "}");
}

std::string modelSelection(std::string_view model) {
    return record("model/selection", "{\"model\":" + quoted(model) + ",\"provider\":\"deepseek\"}");
}

// Two steps, a file read with its result and then the answer, between the start and a completed
// end. Each of the two texts takes half of textLength plus 8, so 1500 gives about 758 bytes twice.
std::string turn(int64_t number, size_t textLength, uint32_t seed) {
    std::string call = "call_" + std::to_string(number);
    return turnStart(number) + stepStart(number) + toolCall(number, "read_file", call) +
           toolResult(number, call, prose(textLength / 2 + 8, seed)) + stepEnd(number) +
           stepStart(number) + assistantMessage(number, prose(textLength / 2 + 8, seed + 1)) +
           stepEnd(number) + turnEnd(number, "completed");
}

// Padded with noise instead of one repeated letter, so that the line stays large once compressed.
// The head is built per call because its size varies with the digits of turn. length must cover
// head and tail, or the unsigned subtraction wraps around.
std::string filler(size_t length, int64_t turn, uint32_t seed) {
    // A record type the reader ignores, so filler never moves the state.
    std::string head = "{\"type\":\"context/snapshot\",\"ts\":1740824130123,\"data\":{" +
                       turnField(turn) + ",\"text\":\"";
    static const std::string kTail = "\"}}\n";
    return head + noise(length - head.size() - kTail.size(), seed) + kTail;
}

std::string metadata(const Metadata& fields) {
    std::string rows;
    // Puts a comma before each member but the first, so absent fields leave no gap in the JSON.
    auto add = [&](const std::string& member) {
        if (!rows.empty()) rows += ",";
        rows += member;
    };
    if (fields.title) add("\"title\":{\"val\":" + quoted(*fields.title) + "}");
    // Provider and model share one object, and it is written when either of them is there.
    if (fields.provider || fields.model) {
        std::string lastUsed;
        if (fields.provider) lastUsed += "\"provider\":" + quoted(*fields.provider);
        if (fields.model)
            lastUsed +=
                std::string(lastUsed.empty() ? "" : ",") + "\"model\":" + quoted(*fields.model);
        add("\"modelSelection\":{\"val\":{\"lastUsed\":{" + lastUsed + "}}}");
    }
    if (fields.pressureTokens || fields.contextWindow) {
        std::string pressure;
        // Both figures are pasted in as text, so a test can also put something there that is not a
        // number.
        if (fields.pressureTokens) pressure += "\"pressureTokens\":" + *fields.pressureTokens;
        if (fields.contextWindow)
            pressure += std::string(pressure.empty() ? "" : ",") +
                        "\"contextWindow\":" + *fields.contextWindow;
        add("\"contextPressure\":{\"val\":{" + pressure + "}}");
    }
    return "{\"version\":1,\"record\":{\"rows\":{" + rows + "}}}";
}

// ZSTD_compressBound covers the worst case, so the buffer has room enough. Even empty input yields
// a frame of a few bytes, so an empty result means that compression failed.
std::string zstdFrame(std::string_view bytes, int level) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    size_t size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), level);
    if (ZSTD_isError(size)) return {};
    out.resize(size);
    return out;
}

// Frames laid end to end decompress to the joined lines. Five lines at two per frame give frames
// of two, two and one. With linesPerFrame 0 the count never matches and one frame holds
// everything; empty input gives no frame at all.
std::string zstdFrames(std::string_view lines, size_t linesPerFrame) {
    std::string out, group;
    size_t count = 0;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        // The line break stays with its line, so frames end at line ends. A last line without a
        // break is taken as it stands.
        end = end == std::string_view::npos ? lines.size() : end + 1;
        group.append(lines.substr(at, end - at));
        at = end;
        if (++count == linesPerFrame) {
            out += zstdFrame(group);
            group.clear();
            count = 0;
        }
    }
    if (!group.empty()) out += zstdFrame(group);
    return out;
}

// Writes the zstd 0.7 frame layout by hand, since ZSTD_compress produces the current format. The
// content is stored without compression. Input must be smaller than 4 GiB, as the size field has
// at most four bytes.
std::string legacyFrameV07(std::string_view bytes) {
    std::string out("\x27\xB5\x2F\xFD", 4);
    // Frame header: single segment, no dictionary, no checksum; content size field by size.
    const size_t size = bytes.size();
    // The top two bits of the first header byte give the width of the size field. The two-byte
    // form stores the size less 256: 1000 becomes 744, written low byte first as E8 02.
    if (size <= 0xFF) {
        out += '\x20';
        out += static_cast<char>(size);
    } else if (size <= 0xFFFF + 256) {
        out += '\x60';
        size_t stored = size - 256;
        out += static_cast<char>(stored & 0xFF);
        out += static_cast<char>(stored >> 8);
    } else {
        out += '\xA0';
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>((size >> shift) & 0xFF);
    }
    // Raw blocks of at most 128 KiB, then the end block.
    constexpr size_t kBlock = 128 * 1024;
    for (size_t at = 0; at < size; at += kBlock) {
        size_t n = std::min(kBlock, size - at);
        // The block header has three bytes, high byte first, with the block type in the top two
        // bits and the size below. 300000 bytes make blocks of 131072, 131072 and 37856, with
        // headers 42 00 00, 42 00 00 and 40 93 E0.
        out += static_cast<char>(0x40 | ((n >> 16) & 0x07));
        out += static_cast<char>((n >> 8) & 0xFF);
        out += static_cast<char>(n & 0xFF);
        out.append(bytes.substr(at, n));
    }
    // The explicit length is needed because the zero bytes would end a C string early. Empty input
    // gives the frame header and this block alone.
    out += std::string("\xC0\x00\x00", 3);
    return out;
}

}  // namespace harness

}  // namespace korvane::testing
