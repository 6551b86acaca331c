/*
 * Examines the disk for traces of each agent's setup and turns the results into the status texts
 * of its card. `read` gathers command-line tools first, then hook configurations, then the two
 * script-based handlers. Each stage depends on files checked just before it, so an early return
 * keeps what was already found. Every configuration file passes through readConfiguration, and its
 * content is compared with text built from the expected paths. clientStatus and approvalStatus
 * touch no files: they go through known facts in a fixed order, and the first match decides.
 */
#include "bridge/AgentDiagnostics.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "core/AgentEvent.h"
#include "core/DesktopBundles.h"
#include "core/Json.h"
#include "core/Text.h"
#include "platform/FileStamp.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

// `source` is the key stored in the result, `name` the file name looked for in each folder.
struct Tool {
    const char* source;
    const char* name;
};
// DeepSeek Harness has no entry, so `read` never puts it in `cli`.
constexpr std::array<Tool, 3> kTools = {{
    {sources::kCodex, "codex"},
    {sources::kClaudeCode, "claude"},
    {sources::kOpenCode, "opencode"},
}};

// `configuration` is relative to the home folder; `read` joins the two.
struct HookAgent {
    const char* source;
    std::string_view configuration;
};
// `read` dereferences providerWord for these sources without a test, so a source added here must
// have a provider word.
constexpr std::array<HookAgent, 2> kHookAgents = {{
    {sources::kCodex, paths::kCodexHooks},
    {sources::kClaudeCode, paths::kClaudeSettings},
}};

// Both tests follow links, as the agents and the shell do when they run or load the file.
bool isFileWithAccess(const std::string& path, int mode) {
    struct stat st {};
    // The regular-file test matters for X_OK: on a folder that permission means it may be
    // searched, so a folder named like a tool would otherwise count as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), mode) == 0;
}
bool isExecutableFile(const std::string& path) {
    return isFileWithAccess(path, X_OK);
}
bool isReadableFile(const std::string& path) {
    return isFileWithAccess(path, R_OK);
}

// Single-quoted for a POSIX shell; each inner quote closes, adds a double-quoted quote and
// reopens.
std::string shellQuoted(std::string_view path) {
    // For example, /a'b becomes '/a'"'"'b', which the shell reads back as one word.
    std::string out = "'";
    for (char c : path) {
        if (c == '\'')
            out += "'\"'\"'";
        else
            out += c;
    }
    out += '\'';
    return out;
}

// "file://" + the path with every byte outside the URL path characters percent-encoded.
std::string fileUrl(std::string_view path) {
    // "%" is not in the list, so a literal one becomes %25 and cannot be mistaken for an escape.
    // "?" and "#" are left out too, since they would end the path part of a URL.
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char c : path) {
        // Where char is signed, a byte above 0x7F would be negative and give a negative index into
        // kHex. Unsigned, the two bytes of "é" come out as %C3%A9.
        auto byte = static_cast<unsigned char>(c);
        bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9');
        if (alnum || kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// A configuration file's bytes: a regular file, not a link, within the limit, the same file
// whose stamp was taken.
std::optional<std::string> readConfiguration(const std::string& path) {
    auto stamp = FileStamp::of(path);
    // The size is tested before opening, so a file already too large is never read.
    if (!stamp || stamp->size > AgentDiagnostics::kConfigLimit) return std::nullopt;
    struct stat st {};
    Fd fd = openRegularFile(path, Links::refuse, &st);
    // A different inode means the path was replaced between taking the stamp and opening the file.
    if (!fd || static_cast<uint64_t>(st.st_ino) != stamp->inode) return std::nullopt;
    // Asking for one byte more than the limit exposes a file that grew after its stamp: it is
    // refused instead of being parsed cut short.
    auto bytes = readAt(fd.get(), 0, AgentDiagnostics::kConfigLimit + 1);
    if (!bytes || bytes->size() > AgentDiagnostics::kConfigLimit) return std::nullopt;
    return bytes;
}

// An empty array passes; a single element of another type rejects the whole list.
bool isListOfObjects(const Json& value) {
    if (!value.is_array()) return false;
    for (const Json& element : value)
        if (!element.is_object()) return false;
    return true;
}

// Walks hooks, PermissionRequest, each entry's own "hooks" list, then each hook. A malformed outer
// list means no handler at all, while a malformed inner list only skips its entry, so a later
// entry can still match.
bool hasHookHandler(const Json& config, const std::string& command) {
    if (jsonBool(config, "disableAllHooks") == true) return false;
    const Json* hooks = jsonMember(config, "hooks");
    const Json* requests = hooks ? jsonMember(*hooks, "PermissionRequest") : nullptr;
    if (!requests || !isListOfObjects(*requests)) return false;
    for (const Json& entry : *requests) {
        const Json* list = jsonMember(entry, "hooks");
        if (!list || !isListOfObjects(*list)) continue;
        for (const Json& hook : *list) {
            // The command must be equal to the last character: another path, a missing flag or an
            // extra argument is not a match.
            if (jsonString(hook, "type") == "command" && jsonString(hook, "command") == command)
                return true;
        }
    }
    return false;
}

bool hasStatusLine(const Json& config, const std::string& expected) {
    const Json* statusLine = jsonMember(config, "statusLine");
    auto command = statusLine ? jsonString(*statusLine, "command") : std::nullopt;
    // A substring is enough here, unlike for hooks, so a longer command that contains the expected
    // one also counts.
    return command && command->find(expected) != std::string::npos;
}

bool isLineBreak(UChar32 c) {
    // The range covers LF, VT, FF and CR; the single values are NEL, LINE SEPARATOR and PARAGRAPH
    // SEPARATOR.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string_view trimHorizontal(std::string_view line) {
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    size_t last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

// Splits valid UTF-8 at every line-break character (so CR LF yields an empty line between),
// each line trimmed of spaces and tabs.
std::vector<std::string_view> trimmedLines(std::string_view text) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> lines;
    const char* s = text.data();
    // U8_NEXT works here with int32_t offsets; the callers' size limit on files keeps the text far
    // below that range.
    auto length = static_cast<int32_t>(text.size());
    int32_t lineStart = 0;
    int32_t i = 0;
    while (i < length) {
        // U8_NEXT moves `i` past the character, so its start is saved: the line ends before the
        // break and the next one begins after it.
        int32_t at = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (!isLineBreak(c)) continue;
        lines.push_back(trimHorizontal(
            text.substr(static_cast<size_t>(lineStart), static_cast<size_t>(at - lineStart))));
        lineStart = i;
    }
    // The remainder after the last break is a line too, so an empty text gives one empty line.
    lines.push_back(trimHorizontal(text.substr(static_cast<size_t>(lineStart))));
    return lines;
}

// The file must hold the expected line and nothing else except surrounding white space; a second
// statement makes the check fail.
bool hasPluginLine(const std::string& plugin, const std::string& expected) {
    auto bytes = readConfiguration(plugin);
    if (!bytes) return false;
    std::string text = repairUtf8(*bytes);
    return trimmedWhiteSpace(text) == expected;
}

// Looks for three neighbouring lines: "- insert:", "- id: korvane" and the name line. Indentation
// is ignored because the lines arrive trimmed.
bool hasPatchEntry(const std::string& patch, const std::string& nameLine) {
    auto bytes = readConfiguration(patch);
    if (!bytes) return false;
    // Stays in a local variable because `lines` only refers to it, and is repaired because
    // trimmedLines expects valid UTF-8.
    std::string text = repairUtf8(*bytes);
    std::vector<std::string_view> lines = trimmedLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "- id: korvane") continue;
        // Only the first id line is considered.
        return i > 0 && lines[i - 1] == "- insert:" && i + 1 < lines.size() &&
               lines[i + 1] == nameLine;
    }
    return false;
}

}  // namespace

const std::vector<std::string>& AgentDiagnostics::systemToolFolders() {
    return paths::systemToolFolders();
}

AgentDiagnostics AgentDiagnostics::read(const std::string& home,
                                        const std::set<std::string>& paused) {
    return read(home, paused, systemToolFolders());
}

AgentDiagnostics AgentDiagnostics::read(const std::string& home,
                                        const std::set<std::string>& paused,
                                        const std::vector<std::string>& systemFolders) {
    AgentDiagnostics result;
    auto active = [&](const char* source) { return paused.count(source) == 0; };

    // Only the presence of a tool is recorded, so the folder order decides how soon the search
    // ends, not the result.
    std::vector<std::string> folders;
    for (std::string_view folder : paths::kHomeToolFolders)
        folders.push_back(paths::join(home, folder));
    folders.insert(folders.end(), systemFolders.begin(), systemFolders.end());
    for (const Tool& tool : kTools) {
        if (!active(tool.source)) continue;
        for (const std::string& folder : folders) {
            if (isExecutableFile(paths::join(folder, tool.name))) {
                result.cli.insert(tool.source);
                break;
            }
        }
    }

    std::string copy = paths::at(home, paths::kExecutableCopy);
    // Tools found so far are still returned. Without a runnable copy no handler is reported, not
    // even the script-based ones.
    if (!isExecutableFile(copy)) return result;
    // Hook and status-line commands both start with this quoted form, so a configuration that
    // quotes the same path differently does not match.
    std::string quoted = shellQuoted(copy);

    for (const HookAgent& agent : kHookAgents) {
        if (!active(agent.source)) continue;
        auto bytes = readConfiguration(paths::join(home, agent.configuration));
        auto config = bytes ? parseJson(*bytes) : std::nullopt;
        // An unreadable or malformed configuration skips this agent only; the loop goes on with
        // the next.
        if (!config || !config->is_object()) continue;
        // The string_view makes this a comparison of characters, not of pointers. The status line
        // is judged apart from the handler, so "disableAllHooks" has no effect on it.
        if (agent.source == std::string_view(sources::kClaudeCode) &&
            hasStatusLine(*config, quoted + " statusline"))
            result.statusLine = true;
        // With a copy at /x/k, the Codex command is '/x/k' hook codex --interactive.
        std::string command = quoted + " hook " +
                              std::string(*sources::providerWord(agent.source)) + " --interactive";
        if (hasHookHandler(*config, command)) result.handlers.insert(agent.source);
    }

    // Both remaining checks need this shared script; when it cannot be read, the hook results
    // above stand.
    if (!isReadableFile(paths::at(home, paths::kBridgeScript))) return result;

    std::string openCodeScript = paths::at(home, paths::kOpenCodeScript);
    if (active(sources::kOpenCode) && isReadableFile(openCodeScript)) {
        // The path is compared in URL form, so a space in the home folder must appear as %20 in
        // the plugin file.
        std::string expected = "export { Korvane } from \"" + fileUrl(openCodeScript) + "\"";
        if (hasPluginLine(paths::join(home, paths::kOpenCodePlugin), expected))
            result.handlers.insert(sources::kOpenCode);
    }

    std::string harnessScript = paths::at(home, paths::kHarnessScript);
    // Unlike the plugin line, the patch line holds the plain path between double quotes, with no
    // percent-encoding.
    if (active(sources::kHarness) && isReadableFile(harnessScript)) {
        if (hasPatchEntry(paths::join(home, paths::kHarnessPatch),
                          "name: \"" + harnessScript + "\""))
            result.handlers.insert(sources::kHarness);
    }
    return result;
}

// Built once, on first use; C++ makes the initialisation of a local static thread-safe, and the
// returned reference stays valid for later callers.
const std::map<std::string, std::string>& AgentDiagnostics::desktopBundles() {
    static const std::map<std::string, std::string> bundles = [] {
        std::map<std::string, std::string> map = desktopSessionBundles();
        // insert keeps an entry that is already there.
        map.insert({sources::kCodex, "com.openai.codex"});
        map.insert({sources::kClaudeCode, "com.anthropic.claudefordesktop"});
        map.insert({sources::kClaudeChat, "com.anthropic.claudefordesktop"});
        map.insert({sources::kHarness, "com.deepseek.dsh"});
        return map;
    }();
    return bundles;
}

// kClaudeChat has a desktop bundle but is not listed here, so approvalStatus shows it as handled
// in the agent unless it is paused.
const std::set<std::string>& AgentDiagnostics::approvalSources() {
    static const std::set<std::string> approval = {sources::kCodex, sources::kClaudeCode,
                                                   sources::kOpenCode, sources::kHarness};
    return approval;
}

// A running app outranks an installed one, and both outrank the command-line tool, so a found tool
// shows only when the app is in neither set.
std::string_view clientStatus(const std::string& source,
                              const std::set<std::string>& runningClients,
                              const std::set<std::string>& installedClients,
                              const AgentDiagnostics& diagnostics) {
    if (runningClients.count(source)) return "Приложение запущено";
    if (installedClients.count(source)) return "Приложение найдено";
    if (diagnostics.cli.count(source)) return "CLI найден";
    return "Приложение не найдено";
}

// The order is the rule: a pause hides everything else, and an unavailable relay is reported even
// while a request from the source is pending.
std::string_view approvalStatus(const std::string& source, const ApprovalState& state) {
    if (state.paused.count(source)) return "На паузе";
    if (!AgentDiagnostics::approvalSources().count(source) || state.disabled.count(source) ||
        !state.acceptsRequests)
        return "В агенте";
    if (!state.relayAvailable) return "Канал недоступен";
    if (state.requestSources.count(source)) return "Запрос получен";
    // A recorded check decides whether it succeeded or failed: with `false` stored for a source,
    // the card reports missing confirmation even if its handler was found.
    if (auto check = state.deliveryChecks.find(source); check != state.deliveryChecks.end())
        return check->second ? "Доставка подтверждена" : "Нет подтверждения доставки";
    if (state.diagnostics.handlers.count(source)) return "Обработчик установлен";
    return "Обработчик не найден";
}

}  // namespace korvane
