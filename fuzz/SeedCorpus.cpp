// Writes the fuzz targets' seed corpora from the tests' fixture builders, so seeds never
// come from a real agent install: korvane-fuzz-seeds <folder> makes <folder>/<target>/seed-N.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/RelayEnvelope.h"
#include "support/ChatBlobBuilder.h"
#include "support/LogBuilders.h"
#include "usage/UsageSnapshot.h"

namespace fs = std::filesystem;
using namespace korvane::testing;

namespace {

// A target's seeds; `prefix` is the variant byte a target reads first, when it has one.
void write(const fs::path& root, const std::string& target, const std::vector<std::string>& seeds,
           const std::vector<char>& prefixes = {}) {
    fs::path folder = root / target;
    fs::create_directories(folder);
    // One counter runs across seeds and prefixes, so names stay distinct within a folder: two
    // seeds with prefixes 0 and 1 give seed-0 to seed-3.
    size_t n = 0;
    auto put = [&](const std::string& bytes) {
        std::ofstream out(folder / ("seed-" + std::to_string(n++)), std::ios::binary);
        out << bytes;
    };
    for (const std::string& seed : seeds) {
        // With prefixes, the bare seed is not written, only one copy for each prefix, since the
        // target takes the first byte as its variant.
        if (prefixes.empty()) put(seed);
        for (char prefix : prefixes)
            put(std::string(1, prefix) + seed);
    }
}

// Turn 2 is started but gets no end here. Approval ap-1 is asked and then decided, while no answer
// follows question call-9, so the log holds both a settled and an open request.
std::string harnessLog() {
    return harness::header() + harness::title("Fix build") +
           harness::modelSelection("deepseek-v4") + harness::turn(1, 300) + harness::turnStart(2) +
           harness::approvalAsked(2, "ap-1") + harness::approvalDecided(2, "ap-1") +
           harness::toolCall(2, "question", "call-9");
}

// std::to_string writes a double with six decimals, so 12.5 becomes 12.500000 and 1750018000
// becomes 1750018000.000000, both valid JSON numbers.
std::string window(double used, double resetsAt) {
    return R"({"used_percentage":)" + std::to_string(used) + R"(,"resets_at":)" +
           std::to_string(resetsAt) + "}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];

    // Each element may join several log lines, so that a task start, its message and its approval
    // request are read together.
    std::vector<std::string> codexLines = {
        codex::sessionMeta("/home/user/work/app"),
        codex::turnContext("/home/user/work/app"),
        codex::taskStarted("t-1") + codex::userMessage("fix the build") +
            codex::execApprovalRequest("t-1"),
        codex::tokenCount(12000, 200000, codex::Window{300, 12.5, 1750018000},
                          codex::Window{10080, 40, 1750604800}) +
            codex::taskComplete("t-1", "done"),
        codex::turn("t-2", 400),
    };
    // The tool result repeats the id toolu_1 of the call before it, so the two can be paired.
    std::vector<std::string> claudeLines = {
        claude::user("fix the build"),
        claude::assistantTool("Bash", R"({"command":"ls"})", "toolu_1") +
            claude::toolResult("toolu_1", "ok"),
        claude::assistantText("done", "end_turn") + claude::turnDuration() +
            claude::customTitle("Build fix"),
        claude::turn("p-2", 400),
    };
    std::vector<std::string> logs;
    for (const auto& line : codexLines)
        logs.push_back("\x00" + line);
    for (const auto& line : claudeLines)
        logs.push_back("\x01" + line);
    write(root, "log_events", logs);

    std::string plain = harnessLog();
    write(root, "harness_lines", {plain, harness::header() + harness::turn(1, 200)});
    write(root, "harness_zstd",
          {harness::zstdFrame(plain), harness::zstdFrames(plain, 3),
           harness::legacyFrameV07(harness::header() + harness::turnStart(1))});
    // The second document passes no value for three fields and gives the last two in other JSON
    // types, a quoted number and an array.
    write(root, "harness_metadata",
          {harness::metadata({"Fix build", "deepseek", "deepseek-v4", "12000", "128000"}),
           harness::metadata({std::nullopt, std::nullopt, std::nullopt, R"("12000")", "[1]"})});

    // The two envelopes differ in every field; the second has no value in the last one and a
    // payload that ends in a newline.
    write(root, "relay_envelope",
          {*korvane::encodeEnvelope({"claude", true, R"({"session_id":"s-1"})", true}),
           *korvane::encodeEnvelope({"codex", false, "{}\n", std::nullopt})});

    // An unfinished object: each payload below adds its own fields and the closing brace.
    const std::string hook = R"({"session_id":"s-1","cwd":"/home/user/work/app",)";
    // Five payloads under ten prefixes make 50 files. Prefixes 5 and 11 are left out; as indexes
    // in the incoming target they stand for the word "unknown" in either mode.
    write(
        root, "incoming",
        {hook +
             R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"ls"},"tool_use_id":"call-1"})",
         hook +
             R"("hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Which?","options":[{"label":"A"},{"label":"B"}]}]}})",
         hook + R"("hook_event_name":"PostToolUse","tool_use_id":"call-1"})",
         hook + R"("hook_event_name":"UserPromptSubmit","prompt":"fix it"})",
         hook + R"("hook_event_name":"Stop","agent":"my-agent"})"},
        {0, 1, 2, 3, 4, 6, 7, 8, 9, 10});

    // The last brace closes rate_limits only. The outer object stays open, so each use must add
    // the final brace, with or without more fields.
    const std::string limits = R"({"rate_limits":{"five_hour":)" + window(12.5, 1750018000) +
                               R"(,"seven_day":)" + window(40, 1750604800) + "}";
    write(root, "status_line",
          {limits + R"(,"model":{"id":"claude-x"}})",
           limits + R"(,"context_window":{"used_percentage":30,"context_window_size":200000}})"},
          {0, 1});
    // These seeds pass through parse and encode, so they have the form that encode() writes. A
    // line that fails to parse adds no seed, while a snapshot that fails to encode adds an empty
    // one.
    std::vector<std::string> snapshots;
    for (const std::string& line : {limits + "}", limits + R"(,"model":{"id":"claude-x"}})"})
        if (auto snapshot = korvane::UsageSnapshot::parse(line, "Claude Code", 770000000))
            snapshots.push_back(snapshot->encode().value_or(""));
    write(root, "usage_snapshot", snapshots);

    // Four replies under six prefixes make 24 files. Reset times appear as epoch seconds, as ISO
    // text and as milliseconds.
    write(
        root, "plan_reply",
        {R"({"usage":{"rolling":{"percent":12.5,"resetsAt":1750018000},"monthly":{"percent":3,"resetsAt":"2025-06-15T16:06:40Z"}}})",
         R"({"code":0,"data":{"usages":{"limit5h":{"used_ratio":0.4,"reset_at":1750018000},"limit_7d":{"limit":"200","used":"50","reset_at":1750604800}}}})",
         R"({"limits":[{"window":{"duration":5,"timeUnit":"TIME_UNIT_HOUR"},"detail":{"used_ratio":0.5,"reset_at":1750604800}}]})",
         R"({"model_remains":[{"start_time":1749990000000,"end_time":1750018000000,"current_interval_total_count":100,"current_interval_usage_count":25}]})"},
        {0, 1, 2, 3, 4, 5});
    write(
        root, "deepseek_balance",
        {R"({"is_available":true,"balance_infos":[{"currency":"USD","total_balance":"5.25","granted_balance":"0.00"},{"currency":"CNY","total_balance":"10","granted_balance":"0.00"}]})",
         R"({"is_available":false,"balance_infos":[]})"});
    // The second sample has no sd value, which covers a sample with one reading missing.
    write(
        root, "claude_history",
        {R"({"version":2,"samples":[{"org":"acme","t":1749996400000,"u":{"fh":42.5,"sd":10}},{"org":"acme","t":1749999400000,"u":{"fh":50}}]})"});

    ChatConversation chat;
    chat.uuid = "0195f3a2-7c41-7d12-9a3b-4c5d6e7f8091";
    chat.name = "Build fix";
    chat.updatedAt = "2025-06-15T15:00:00.000Z";
    chat.lastSettledAt = "2025-06-15T14:59:00.000Z";
    chat.model = "claude-sonnet-4-5";
    chat.project = "Korvane";
    // Copied once the shared fields are set; the new uuid keeps the two conversations apart.
    ChatConversation live = chat;
    live.uuid = "0195f3a2-7c41-7d12-9a3b-4c5d6e7f8092";
    live.liveStatus = "streaming";
    // The live conversation stands in both entries, so the same uuid turns up twice in one cache.
    std::string cache =
        chatCache({{pagedData({{chat, live}})},
                   {pagedData({{live}}), "chat_conversation_list", KeyForm::sparse}});
    write(root, "claude_chat_index", {cache});
    write(root, "chat_value", {pagedData({{chat}}), conversationValue(live)});
    // The second blob holds 300 times the letter a, which is no chat cache.
    write(root, "claude_chat_blob", {compressBlob(cache), compressBlob(std::string(300, 'a'))},
          {0, 1});
    return 0;
}
