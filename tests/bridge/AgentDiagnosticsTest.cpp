#include "bridge/AgentDiagnostics.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "core/AgentEvent.h"
#include "core/DesktopBundles.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

// Turns a result into one line that can cross a pipe and be compared as text. Codex alone with a
// status line gives "cli {Codex;} handlers {} statusLine true".
std::string describe(const AgentDiagnostics& d) {
    std::string out = "cli {";
    for (const std::string& name : d.cli)
        out += name + ";";
    out += "} handlers {";
    for (const std::string& name : d.handlers)
        out += name + ";";
    out += std::string("} statusLine ") + (d.statusLine ? "true" : "false");
    return out;
}

}  // namespace

// Found by the test macros through the type's namespace.
void PrintTo(const AgentDiagnostics& d, std::ostream* os) {
    *os << describe(d);
}

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Sources = std::set<std::string>;
using testing::FixtureHome;

// A home folder whose name needs both shell quoting and percent-encoding.
constexpr std::string_view kHomeName = "o'neil's home é";
// These paths are relative to the home folder and go through rel() before they reach the fixture.
constexpr std::string_view kCopy = ".local/share/korvane/bin/korvane";
constexpr std::string_view kCodexHooks = ".codex/hooks.json";
constexpr std::string_view kClaudeSettings = ".claude/settings.json";
constexpr std::string_view kPlugin = ".config/opencode/plugins/korvane.js";
constexpr std::string_view kPatch = ".dsh/profiles/desktop/cordis.patch.yml";
constexpr std::string_view kBridge = ".local/share/korvane/bridge.mjs";
constexpr std::string_view kOpenCodeScript = ".local/share/korvane/opencode.mjs";
constexpr std::string_view kHarnessScript = ".local/share/korvane/harness.mjs";
// Used as both the user and the group id of the child that gives up root.
constexpr uid_t kNobody = 65534;

const Sources kAllTools = {"Codex", "Claude Code", "OpenCode"};
// One name more than kAllTools: DeepSeek Harness has a handler but no command line tool that is
// looked for.
const Sources kAllHandlers = {"Codex", "Claude Code", "OpenCode", "DeepSeek Harness"};

// The first two members have the same type, so swapping the arguments would still compile.
AgentDiagnostics diagnostics(Sources cli, Sources handlers, bool statusLine) {
    return AgentDiagnostics{std::move(cli), std::move(handlers), statusLine};
}

// Works on its own copy, so the shared constants stay whole.
Sources without(Sources set, std::initializer_list<const char*> names) {
    for (const char* name : names)
        set.erase(name);
    return set;
}

// Every entry under `root` with what a write would change.
std::map<std::string, std::string> treeState(const std::string& root) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat describes a link itself rather than its target.
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        // The inode reveals a replaced file and the change time reveals a chmod or a rewrite that
        // restored the modification time. Access time is left out because merely reading a file
        // may move it.
        state[entry.path().string()] =
            std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
            std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
            std::to_string(st.st_ctim.tv_nsec);
    }
    return state;
}

// Mind the two path bases: write() takes a path relative to the home folder, while
// writeExecutable() and chmodAt() take one relative to the fixture, so home files need rel()
// there.
class AgentDiagnosticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The expected texts below spell the fixture's own path out unescaped.
        ASSERT_EQ(fixture.path().find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./"),
                  std::string::npos)
            << fixture.path();
        reset();
    }

    // An empty home folder and empty system tool folders.
    void reset() {
        // Tables call reset() before a row, so leftovers of the previous row must go. The folders
        // "elsewhere" and "path-bin" are only cleared here, and the rows that need them create
        // them.
        for (const char* top : {"opt", "usr", "elsewhere", "path-bin"})
            fixture.remove(top);
        fixture.remove(kHomeName);
        home = fixture.mkdir(kHomeName);
        fixture.mkdir("opt/homebrew/bin");
        fixture.mkdir("usr/local/bin");
    }

    std::string rel(std::string_view relative) const {
        return std::string(kHomeName) + "/" + std::string(relative);
    }
    std::string write(std::string_view relative, std::string_view bytes) {
        return fixture.write(rel(relative), bytes);
    }
    // A fatal assertion in a helper leaves only the helper: the test is marked as failed but keeps
    // running.
    void chmodAt(std::string_view fixtureRelative, mode_t mode) {
        ASSERT_EQ(::chmod(fixture.at(fixtureRelative).c_str(), mode), 0) << fixtureRelative;
    }
    // The mode is set explicitly, so the umask of the test run does not matter.
    void writeExecutable(std::string_view fixtureRelative) {
        fixture.write(fixtureRelative, "#!/bin/sh\n");
        chmodAt(fixtureRelative, 0755);
    }

    // The copy's path single-quoted the way the handlers are installed, spelled out by hand.
    std::string quoted() const {
        // An apostrophe cannot stand inside single quotes, so each one closes the quotes, adds a
        // double-quoted apostrophe and opens them again: o'neil becomes 'o'"'"'neil'. The space
        // and the é need nothing more inside the quotes.
        return "'" + fixture.path() +
               "/o'\"'\"'neil'\"'\"'s home é/.local/share/korvane/bin/korvane'";
    }
    // The word is "codex" or "claude", and each agent's file must carry its own.
    std::string hookCommand(const std::string& word) const {
        return quoted() + " hook " + word + " --interactive";
    }
    static Json commandHook(const std::string& command) {
        return Json{{"type", "command"}, {"command", command}};
    }
    // The nesting is hooks, then PermissionRequest as a list of entries, then a second list named
    // hooks inside each entry.
    static Json hookConfig(const Json& hook) {
        Json entry = {{"matcher", "*"}, {"hooks", Json::array({hook})}};
        Json config = Json::object();
        config["hooks"]["PermissionRequest"] = Json::array({entry});
        return config;
    }
    // One file holds both the approval handler and the status line, so losing it costs Claude Code
    // both.
    Json claudeSettings() const {
        Json config = hookConfig(commandHook(hookCommand("claude")));
        config["statusLine"] = {{"type", "command"}, {"command", quoted() + " statusline"}};
        return config;
    }
    // Spaces become %20 and é becomes its two UTF-8 bytes, %C3%A9, while the apostrophe stays as
    // it is.
    std::string openCodeUrl() const {
        return "file://" + fixture.path() +
               "/o'neil's%20home%20%C3%A9/.local/share/korvane/opencode.mjs";
    }
    std::string pluginLine() const { return "export { Korvane } from \"" + openCodeUrl() + "\""; }
    // The path stands unescaped between double quotes, which works because it has neither a double
    // quote nor a backslash.
    std::string harnessName() const {
        return "name: \"" + home + "/.local/share/korvane/harness.mjs\"";
    }
    std::string patchText() const {
        return "hooks:\n  - insert:\n      - id: korvane\n        " + harnessName() + "\n";
    }

    // Reading this setup must give kEverything. Tests call it first and then break one piece, so
    // any difference in the result comes from that piece.
    void installEverything() {
        writeExecutable(rel(kCopy));
        for (std::string_view script : {kBridge, kOpenCodeScript, kHarnessScript})
            write(script, "export {};\n");
        write(kCodexHooks, hookConfig(commandHook(hookCommand("codex"))).dump(2));
        write(kClaudeSettings, claudeSettings().dump(2));
        write(kPlugin, pluginLine() + "\n");
        write(kPatch, patchText());
        for (const char* tool : {"codex", "claude", "opencode"})
            writeExecutable(rel(std::string(".local/bin/") + tool));
    }

    // These replace the real system folders, so tools installed on the machine cannot leak into
    // the results.
    std::vector<std::string> systemFolders() const {
        return {fixture.at("opt/homebrew/bin"), fixture.at("usr/local/bin")};
    }
    AgentDiagnostics readNow(const Sources& paused = {}) const {
        return AgentDiagnostics::read(home, paused, systemFolders());
    }

    // As root, reads in a child that dropped to nobody, so permission bits apply to it as to
    // any user; otherwise reads in this process. No value when the child cannot reach the home.
    std::optional<std::string> readAsUnprivileged() const {
        // An ordinary user is already bound by permission bits, so no child is needed.
        if (geteuid() != 0) return describe(readNow());
        // The child sends its describe() text back through this pipe, since its memory is separate
        // from the parent's.
        int fds[2];
        if (pipe(fds) != 0) return "pipe failed";
        pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The order matters: once the user id is dropped, the process may no longer change its
            // groups. Group list and group id therefore go first.
            if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                setresuid(kNobody, kNobody, kNobody) != 0)
                _exit(2);
            // access() checks the real user id, which setresuid has changed as well. Exit code 77
            // is kept for this one case, and the parent turns it into an empty result.
            if (::access(home.c_str(), X_OK) != 0) _exit(77);
            std::string out = describe(readNow());
            size_t done = 0;
            while (done < out.size()) {
                // write() may take only part of the text or be interrupted by a signal, so the
                // loop continues from the bytes already sent.
                ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) _exit(3);
                done += static_cast<size_t>(n);
            }
            // _exit skips the exit handlers and buffered output inherited from the parent, which
            // would otherwise run or appear twice.
            _exit(0);
        }
        ::close(fds[1]);
        // The parent has closed its own write end by now. While that stayed open, the read below
        // would not see the end of the data and would wait forever.
        std::string out;
        char buffer[4096];
        for (;;) {
            // The pipe is drained before waitpid, because a child blocked on a full pipe would not
            // exit while the parent waited for it.
            ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        int status = 0;
        // Collects the child so that it does not stay a zombie, and retries when a signal
        // interrupts the wait.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
        // Exit codes 2 and 3 or a death by signal become a text that no describe() result equals,
        // so the comparison fails and shows the status.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "child failed with status " + std::to_string(status);
        return out;
    }

    FixtureHome fixture;
    std::string home;  // absolute path of the home folder inside the fixture
};

// Defined after kAllTools and kAllHandlers because it copies them during start-up, and constants
// in one file are initialized from top to bottom.
const AgentDiagnostics kEverything = diagnostics(kAllTools, kAllHandlers, true);

TEST_F(AgentDiagnosticsTest, CompleteSetupIsFoundWithoutWritingAnything) {
    installEverything();
    // The fixture goes through JSON string escaping, as the agents' own files do.
    EXPECT_NE(fixture.read(rel(kClaudeSettings)).find(R"('\"'\"')"), std::string::npos);
    // Taken after the installation, so the later comparison covers only what the read did.
    auto before = treeState(fixture.path());
    EXPECT_EQ(readNow(), kEverything);
    EXPECT_EQ(treeState(fixture.path()), before);
}

// The command is compared as a whole, so one extra space is enough to miss. The rows change the
// accepted command or its JSON shape in one way at a time.
TEST_F(AgentDiagnosticsTest, HookCommandMustBeExactlyTheQuotedCopyWithTheProviderWord) {
    const std::string plain = home + "/" + std::string(kCopy);
    // A shell would read this form as the same path, but the check compares text and does not
    // interpret quoting.
    const std::string backslashQuoted =
        "'" + fixture.path() + "/o'\\''neil'\\''s home é/.local/share/korvane/bin/korvane'";
    // The hook is built from the provider word, so one table serves both agents.
    struct Row {
        const char* what;
        std::function<Json(const std::string& word)> hook;
        bool found;
    };
    const std::vector<Row> rows = {
        {"exact", [&](auto& w) { return commandHook(hookCommand(w)); }, true},
        {"extra argument", [&](auto& w) { return commandHook(hookCommand(w) + " --verbose"); },
         false},
        {"trailing space", [&](auto& w) { return commandHook(hookCommand(w) + " "); }, false},
        {"double space",
         [&](auto& w) { return commandHook(quoted() + " hook  " + w + " --interactive"); }, false},
        {"not interactive", [&](auto& w) { return commandHook(quoted() + " hook " + w); }, false},
        {"other provider word",
         [&](auto& w) { return commandHook(hookCommand(w == "codex" ? "claude" : "codex")); },
         false},
        {"unquoted path",
         [&](auto& w) { return commandHook(plain + " hook " + w + " --interactive"); }, false},
        {"double-quoted path",
         [&](auto& w) { return commandHook("\"" + plain + "\" hook " + w + " --interactive"); },
         false},
        {"quote escaped another way",
         [&](auto& w) { return commandHook(backslashQuoted + " hook " + w + " --interactive"); },
         false},
        {"other type",
         [&](auto& w) {
             // The command is right here, and only the type keeps it from counting.
             Json hook = commandHook(hookCommand(w));
             hook["type"] = "prompt";
             return hook;
         },
         false},
        {"no type",
         [&](auto& w) {
             return Json{{"command", hookCommand(w)}};
         },
         false},
        {"command as a list",
         [&](auto& w) {
             // The same words split into a list do not count, because the command has to be one
             // string.
             return Json{{"type", "command"},
                         {"command", Json::array({quoted(), "hook", w, "--interactive"})}};
         },
         false},
    };
    struct Agent {
        const char* source;
        std::string_view file;
        std::string word;
    };
    for (const Agent& agent :
         {Agent{"Codex", kCodexHooks, "codex"}, Agent{"Claude Code", kClaudeSettings, "claude"}}) {
        // Only the copy and one configuration file exist in these cases. Tools and scripts are not
        // needed for the Codex and Claude Code handlers.
        for (const Row& row : rows) {
            reset();
            writeExecutable(rel(kCopy));
            write(agent.file, hookConfig(row.hook(agent.word)).dump(2));
            EXPECT_EQ(readNow().handlers.count(agent.source) == 1, row.found)
                << agent.source << ": " << row.what;
        }
    }
}

TEST_F(AgentDiagnosticsTest, HookListsAreWalkedEntryByEntry) {
    // An empty file function means that the text comes from the listed map below, under the same
    // name as in what.
    struct Row {
        const char* what;
        std::function<std::string(const Json& hook)> file;
        bool found;
    };
    // The change is captured by value because the returned function is called after this one has
    // ended.
    auto with = [](std::function<void(Json&)> change) {
        return [change](const Json& hook) {
            Json config = hookConfig(hook);
            change(config);
            return config.dump(2);
        };
    };
    // Ignores the hook it is given, since the list passed in already contains it.
    auto requests = [](Json list) {
        return [list](const Json&) {
            Json config;
            config["hooks"]["PermissionRequest"] = list;
            return config.dump(2);
        };
    };
    // A well-formed hook that is not the handler, used to check that the search goes past it.
    const Json other = commandHook("/bin/true");
    // Appending one by one keeps the result an array. The JSON library would turn a plain brace
    // list of name and value pairs into an object.
    auto list = [](std::initializer_list<Json> items) {
        Json out = Json::array();
        for (const Json& item : items)
            out.push_back(item);
        return out;
    };
    // Only the JSON value true turns hooks off; the string "true" and the number 1 do not. An
    // entry that lacks a proper hook list is passed over and the search goes on, but a non-object
    // in either list hides the handler even when a correct one stands next to it.
    const std::vector<Row> rows = {
        {"disableAllHooks true", with([](Json& c) { c["disableAllHooks"] = true; }), false},
        {"disableAllHooks false", with([](Json& c) { c["disableAllHooks"] = false; }), true},
        {"disableAllHooks as a string", with([](Json& c) { c["disableAllHooks"] = "true"; }), true},
        {"disableAllHooks as a number", with([](Json& c) { c["disableAllHooks"] = 1; }), true},
        {"handler under another event", with([](Json& c) {
             // Keeps the list intact and moves it to another event, so only the event name is
             // wrong.
             c["hooks"] = {{"PreToolUse", c["hooks"]["PermissionRequest"]}};
         }),
         false},
        {"hooks as a list", with([](Json& c) { c["hooks"] = Json::array({c["hooks"]}); }), false},
        {"PermissionRequest as an object", with([](Json& c) {
             // Takes the single entry out of its list, leaving an object where a list is expected.
             c["hooks"]["PermissionRequest"] = c["hooks"]["PermissionRequest"][0];
         }),
         false},
        {"not a JSON object", [](const Json& h) { return Json::array({hookConfig(h)}).dump(); },
         false},
        {"malformed", [](const Json& h) { return hookConfig(h).dump().substr(1); }, false},
        {"second hook of an entry", nullptr, true},
        {"entry without a hook list before the handler", nullptr, true},
        {"entry with a hook list of another kind before the handler", nullptr, true},
        {"a non-object beside the handler's entry", nullptr, false},
        {"a non-object in the handler's hook list", nullptr, false},
    };
    for (const char* source : {"Codex", "Claude Code"}) {
        const bool codex = std::string_view(source) == "Codex";
        // The listed rows contain this hook, so the map has to be rebuilt for each agent.
        const Json hook = commandHook(hookCommand(codex ? "codex" : "claude"));
        // Rows whose lists are easier to write out with the agent's own hook.
        std::map<std::string, std::function<std::string(const Json&)>> listed = {
            {"second hook of an entry", requests(list({Json{{"hooks", list({other, hook})}}}))},
            {"entry without a hook list before the handler",
             requests(list({Json{{"matcher", "Bash"}}, Json{{"hooks", list({hook})}}}))},
            {"entry with a hook list of another kind before the handler",
             requests(list({Json{{"hooks", hook}}, Json{{"hooks", list({hook})}}}))},
            {"a non-object beside the handler's entry",
             requests(list({"x", Json{{"hooks", list({hook})}}}))},
            {"a non-object in the handler's hook list",
             requests(list({Json{{"hooks", list({hook, 7})}}}))},
        };
        for (const Row& row : rows) {
            reset();
            writeExecutable(rel(kCopy));
            // at() throws when a row has no function and its name is missing from the map, so a
            // mistyped name cannot pass unnoticed.
            auto file = row.file ? row.file : listed.at(row.what);
            write(codex ? kCodexHooks : kClaudeSettings, file(hook));
            EXPECT_EQ(readNow().handlers.count(source) == 1, row.found)
                << source << ": " << row.what;
        }
    }
}

// Unlike a handler, the status line may be part of a longer command: the quoted copy followed by "
// statusline" only has to occur in it. The copy with its hook arguments is therefore not enough.
TEST_F(AgentDiagnosticsTest, StatusLineCommandContainsTheQuotedCopy) {
    const std::string plain = home + "/" + std::string(kCopy);
    struct Row {
        const char* what;
        // An empty value leaves the member out of the file, which differs from writing a JSON
        // null.
        std::optional<Json> statusLine;
        bool found;
    };
    auto command = [](const std::string& text) {
        return Json{{"type", "command"}, {"command", text}};
    };
    const std::vector<Row> rows = {
        {"exact", command(quoted() + " statusline"), true},
        {"piped into", command("input=$(cat); echo \"$input\" | " + quoted() + " statusline"),
         true},
        {"with arguments", command(quoted() + " statusline --compact"), true},
        {"other mode", command(hookCommand("claude")), false},
        {"unquoted path", command(plain + " statusline"), false},
        {"member is a string", Json(quoted() + " statusline"), false},
        {"command is a number", Json{{"command", 42}}, false},
        {"absent", std::nullopt, false},
    };
    for (const Row& row : rows) {
        reset();
        writeExecutable(rel(kCopy));
        Json config = Json::object();
        // The absent row writes an empty object, so the file exists and only the member is
        // missing.
        if (row.statusLine) config["statusLine"] = *row.statusLine;
        write(kClaudeSettings, config.dump(2));
        EXPECT_EQ(readNow().statusLine, row.found) << row.what;
    }

    reset();
    writeExecutable(rel(kCopy));
    Json settings = claudeSettings();
    // The switch covers hooks only, so the handler disappears while the status line stays. No
    // tools are installed here, hence the empty first set.
    settings["disableAllHooks"] = true;
    write(kClaudeSettings, settings.dump(2));
    EXPECT_EQ(readNow(), diagnostics({}, {}, true)) << "disabled hooks keep the status line";

    reset();
    writeExecutable(rel(kCopy));
    // The same content in the Codex file gives no status line.
    write(kCodexHooks, claudeSettings().dump(2));
    EXPECT_FALSE(readNow().statusLine) << "only Claude Code has a status line";
}

// All four handlers and the status line run through the copy, so without it they drop out
// together. Tools are looked up separately and stay.
TEST_F(AgentDiagnosticsTest, WithoutAnExecutableCopyOnlyToolsAreFound) {
    struct Row {
        const char* what;
        std::function<void()> replaceCopy;
        bool counts;
    };
    // These functions run after installEverything(), so each starts from a working copy and
    // replaces it.
    const std::vector<Row> rows = {
        {"missing", [&] { fixture.remove(rel(kCopy)); }, false},
        {"not executable", [&] { chmodAt(rel(kCopy), 0644); }, false},
        {"a folder",
         [&] {
             fixture.remove(rel(kCopy));
             fixture.mkdir(rel(kCopy));
             // The folder gets the same mode bits as a program, so it can be refused only for
             // being a folder.
             chmodAt(rel(kCopy), 0755);
         },
         false},
        {"a dangling link",
         [&] {
             fixture.remove(rel(kCopy));
             // Nothing exists at the target, so following the link finds no file.
             fixture.symlink(rel(kCopy), fixture.at("elsewhere/missing"));
         },
         false},
        {"a link to an executable",
         [&] {
             fixture.remove(rel(kCopy));
             writeExecutable("elsewhere/Korvane");
             // A link is followed here, whereas the configuration files below must not be links.
             fixture.symlink(rel(kCopy), fixture.at("elsewhere/Korvane"));
         },
         true},
    };
    for (const Row& row : rows) {
        reset();
        installEverything();
        row.replaceCopy();
        EXPECT_EQ(readNow(), row.counts ? kEverything : diagnostics(kAllTools, {}, false))
            << row.what;
    }
}

// The bridge script serves OpenCode and DeepSeek Harness together, so losing it removes both,
// while each of the other two scripts affects only its own agent. Codex and Claude Code need none
// of them.
TEST_F(AgentDiagnosticsTest, ScriptsGateTheOpenCodeAndHarnessHandlers) {
    struct Row {
        std::string_view script;
        bool asFolder;
        Sources handlers;
    };
    const std::vector<Row> rows = {
        {kBridge, false, {"Codex", "Claude Code"}},
        {kBridge, true, {"Codex", "Claude Code"}},
        {kOpenCodeScript, false, without(kAllHandlers, {"OpenCode"})},
        {kHarnessScript, false, without(kAllHandlers, {"DeepSeek Harness"})},
        {kHarnessScript, true, without(kAllHandlers, {"DeepSeek Harness"})},
    };
    for (const Row& row : rows) {
        reset();
        installEverything();
        fixture.remove(rel(row.script));
        // With a folder in its place the path still exists, so a mere existence check would
        // wrongly accept it.
        if (row.asFolder) fixture.mkdir(rel(row.script));
        EXPECT_EQ(readNow(), diagnostics(kAllTools, row.handlers, true))
            << row.script << (row.asFolder ? " as a folder" : " missing");
    }
}

// The file is trimmed at both ends and must then equal the export line exactly.
TEST_F(AgentDiagnosticsTest, OpenCodePluginIsTheSingleExportLine) {
    const std::string line = pluginLine();
    // Has the raw apostrophe, spaces and é, to show that a path or URL without percent-encoding is
    // refused.
    const std::string plainPath = home + "/" + std::string(kOpenCodeScript);
    struct Row {
        const char* what;
        std::string text;
        bool found;
    };
    // Trimming covers Unicode white space too: the row with escaped bytes puts a no-break space
    // before the line and a tab with a line separator after it. The byte FF cannot occur in UTF-8,
    // so the last row fails although the line itself is right.
    const std::vector<Row> rows = {
        {"bare line", line, true},
        {"surrounding blank lines", "\n\n  " + line + "  \n\n", true},
        {"CR LF line ends", "\r\n" + line + "\r\n", true},
        {"Unicode white space", "\xC2\xA0" + line + "\t\xE2\x80\xA8", true},
        {"semicolon", line + ";", false},
        {"second line", line + "\nexport { Other } from \"x\"", false},
        {"plain path", "export { Korvane } from \"" + plainPath + "\"", false},
        {"unencoded URL", "export { Korvane } from \"file://" + plainPath + "\"", false},
        {"single quotes", "export { Korvane } from '" + openCodeUrl() + "'", false},
        {"invalid UTF-8 at the end", line + "\xFF", false},
    };
    for (const Row& row : rows) {
        reset();
        installEverything();
        write(kPlugin, row.text);
        EXPECT_EQ(readNow().handlers.count("OpenCode") == 1, row.found) << row.what;
    }
}

// The id line needs "- insert:" directly above it and the exact name line directly below, with
// indentation ignored.
TEST_F(AgentDiagnosticsTest, HarnessPatchNeedsTheThreeLinesAroundTheFirstId) {
    const std::string name = harnessName();
    // Correct in form, but it points to a different script.
    const std::string otherName = "name: \"/elsewhere/harness.mjs\"";
    struct Row {
        const char* what;
        std::string text;
        bool found;
    };
    // A line feed and a carriage return each end a line. CR LF therefore adds an empty line
    // between two lines, the three are no longer neighbours and the row fails, while carriage
    // returns alone pass. Only the first id line is examined, so a correct block further down does
    // not help.
    const std::vector<Row> rows = {
        {"indented", patchText(), true},
        {"tab indentation", "hooks:\n\t- insert:\n\t\t- id: korvane\n\t\t  " + name + "\t\n", true},
        {"no final line feed", "- insert:\n- id: korvane\n" + name, true},
        {"carriage returns alone", "- insert:\r- id: korvane\r" + name + "\r", true},
        {"CR LF line ends", "- insert:\r\n- id: korvane\r\n" + name + "\r\n", false},
        {"id on the first line", "- id: korvane\n" + name + "\n", false},
        {"line between id and name", "- insert:\n- id: korvane\ncommand: node\n" + name, false},
        {"insert with a value", "- insert: x\n- id: korvane\n" + name, false},
        {"id on the last line", "- insert:\n- id: korvane", false},
        {"first id wrong, a later one right",
         "- insert:\n- id: korvane\n" + otherName + "\n- insert:\n- id: korvane\n" + name, false},
        {"other script", "- insert:\n- id: korvane\n" + otherName, false},
        {"unquoted name",
         "- insert:\n- id: korvane\nname: " + home + "/.local/share/korvane/harness.mjs", false},
    };
    for (const Row& row : rows) {
        reset();
        installEverything();
        write(kPatch, row.text);
        EXPECT_EQ(readNow().handlers.count("DeepSeek Harness") == 1, row.found) << row.what;
    }
}

TEST_F(AgentDiagnosticsTest, ConfigurationFilesMustBeRegularAndWithinTheLimit) {
    // The absent member is the result expected when the file is ignored. For the Claude Code
    // settings this also loses the status line.
    struct File {
        std::string_view path;
        std::function<std::string()> content;
        AgentDiagnostics absent;
    };
    const std::vector<File> files = {
        {kClaudeSettings, [&] { return claudeSettings().dump(2); },
         diagnostics(kAllTools, without(kAllHandlers, {"Claude Code"}), false)},
        {kPlugin, [&] { return pluginLine(); },
         diagnostics(kAllTools, without(kAllHandlers, {"OpenCode"}), true)},
        {kPatch, [&] { return patchText(); },
         diagnostics(kAllTools, without(kAllHandlers, {"DeepSeek Harness"}), true)},
    };
    const size_t limit = AgentDiagnostics::kConfigLimit;
    // The limit is written out as a number, 2 * 1024 * 1024, so changing the constant has to be a
    // deliberate step here too.
    ASSERT_EQ(limit, 2097152u);
    // Apart from atLimit, the forms must make the read behave as if the file were missing.
    enum class Form { atLimit, overLimit, link, fifo, folder };
    for (const File& file : files) {
        for (Form form : {Form::atLimit, Form::overLimit, Form::link, Form::fifo, Form::folder}) {
            reset();
            installEverything();
            // The path must be free first, because a link, a pipe or a folder cannot be created
            // over an existing file.
            fixture.remove(rel(file.path));
            std::string content = file.content();
            switch (form) {
                case Form::atLimit:
                    // Line feeds after the content change the meaning of none of these formats, so
                    // size alone decides. A content of 1000 bytes gets 2096152 of them and ends at
                    // exactly 2097152.
                    write(file.path, content + std::string(limit - content.size(), '\n'));
                    break;
                case Form::overLimit:
                    // One byte more than the largest accepted size.
                    write(file.path, content + std::string(limit + 1 - content.size(), '\n'));
                    break;
                case Form::link:
                    // The target holds correct content, so the link itself is the reason for the
                    // refusal.
                    fixture.symlink(rel(file.path), fixture.write("elsewhere/config", content));
                    break;
                case Form::fifo:
                    // Opening a pipe for reading normally blocks until a writer appears, so a
                    // reader that does not check the file type could hang here.
                    fixture.fifo(rel(file.path));
                    break;
                case Form::folder:
                    fixture.mkdir(rel(file.path));
                    break;
            }
            EXPECT_EQ(readNow(), form == Form::atLimit ? kEverything : file.absent)
                << file.path << " in form " << static_cast<int>(form);
        }
    }
}

// Pausing an agent removes its tool and its handler, and for Claude Code the status line as well.
// Pausing Claude Chat, MiniMax Code or Kimi changes nothing, as they contribute nothing to the
// result.
TEST_F(AgentDiagnosticsTest, PausedAgentsAreNotExamined) {
    struct Row {
        Sources paused;
        AgentDiagnostics expected;
    };
    const std::vector<Row> rows = {
        {{"Claude Code"},
         diagnostics({"Codex", "OpenCode"}, without(kAllHandlers, {"Claude Code"}), false)},
        {{"Codex"},
         diagnostics({"Claude Code", "OpenCode"}, without(kAllHandlers, {"Codex"}), true)},
        {{"OpenCode"},
         diagnostics({"Codex", "Claude Code"}, without(kAllHandlers, {"OpenCode"}), true)},
        {{"DeepSeek Harness"},
         diagnostics(kAllTools, without(kAllHandlers, {"DeepSeek Harness"}), true)},
        {{"Claude Chat", "MiniMax Code", "Kimi"}, kEverything},
        {AgentEvent::builtInSources(), diagnostics({}, {}, false)},
    };
    // One installation serves all rows because reading leaves the files as they were.
    installEverything();
    for (const Row& row : rows) {
        // The set is joined into one text only to name the row when a check fails.
        std::string names;
        for (const std::string& name : row.paused)
            names += name + ";";
        EXPECT_EQ(readNow(row.paused), row.expected) << names;
    }
}

// Two folders under the home and the two system folders are searched. A plain file in an earlier
// folder does not end the search, so an executable in a later one still counts.
TEST_F(AgentDiagnosticsTest, ToolsAreExecutableFilesInTheFixedFoldersOnly) {
    enum class Kind { executable, plain, folder, link };
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, Kind>> entries;  // relative to the fixture
        Sources cli;
    };
    const std::string local = rel(".local/bin/");
    const std::string opencode = rel(".opencode/bin/");
    // The last row has executables named after other agents, and they add nothing to the result.
    const std::vector<Row> rows = {
        {"nothing but PATH", {}, {}},
        {"first home folder", {{local + "codex", Kind::executable}}, {"Codex"}},
        {"second home folder", {{opencode + "claude", Kind::executable}}, {"Claude Code"}},
        {"first system folder", {{"opt/homebrew/bin/opencode", Kind::executable}}, {"OpenCode"}},
        {"second system folder", {{"usr/local/bin/codex", Kind::executable}}, {"Codex"}},
        {"not executable", {{local + "codex", Kind::plain}}, {}},
        {"a later folder after a plain file",
         {{local + "codex", Kind::plain}, {"usr/local/bin/codex", Kind::executable}},
         {"Codex"}},
        {"a folder", {{local + "claude", Kind::folder}}, {}},
        {"a link to an executable", {{local + "opencode", Kind::link}}, {"OpenCode"}},
        {"agents without a tool check",
         {{local + "dsh", Kind::executable},
          {local + "kimi", Kind::executable},
          {local + "minimax", Kind::executable}},
         {}},
    };
    for (const Row& row : rows) {
        reset();
        // All three tools are present on PATH in each row, so a lookup through PATH would report
        // more than the row expects.
        for (const char* tool : {"codex", "claude", "opencode"})
            writeExecutable(std::string("path-bin/") + tool);
        testing::ScopedEnv path("PATH", fixture.at("path-bin"));
        for (const auto& [entry, kind] : row.entries) {
            switch (kind) {
                case Kind::executable:
                    writeExecutable(entry);
                    break;
                case Kind::plain:
                    fixture.write(entry, "#!/bin/sh\n");
                    break;
                case Kind::folder:
                    fixture.mkdir(entry);
                    // A folder with the execute bits set must still not pass as a tool.
                    chmodAt(entry, 0755);
                    break;
                case Kind::link:
                    // The target lies outside the searched folders, so the tool is found only
                    // through the link.
                    writeExecutable("elsewhere/tool");
                    fixture.symlink(entry, fixture.at("elsewhere/tool"));
                    break;
            }
        }
        // The copy is not installed here, so handlers and status line stay empty whatever tools
        // are found.
        EXPECT_EQ(readNow(), diagnostics(row.cli, {}, false)) << row.what;
    }
}

TEST_F(AgentDiagnosticsTest, AccessIsCheckedForTheReadingUser) {
    // A mode that grants everything to someone, but nothing to the reader: as root the reader
    // is nobody and root owns the files; otherwise the reader owns them.
    const mode_t denied = geteuid() == 0 ? 0700 : 0077;
    // The expected result is that of the same setup without the restricted file.
    struct Row {
        std::string_view path;  // relative to the home folder; empty restricts nothing
        AgentDiagnostics expected;
    };
    // An unreadable or non-executable file counts as missing. Denying the copy costs all handlers
    // and the status line, and denying the bridge costs the two handlers that share it. The first
    // row restricts nothing and shows that the reader sees the complete setup.
    const std::vector<Row> rows = {
        {"", kEverything},
        {kCopy, diagnostics(kAllTools, {}, false)},
        {".local/bin/claude", diagnostics({"Codex", "OpenCode"}, kAllHandlers, true)},
        {kCodexHooks, diagnostics(kAllTools, without(kAllHandlers, {"Codex"}), true)},
        {kClaudeSettings, diagnostics(kAllTools, without(kAllHandlers, {"Claude Code"}), false)},
        {kBridge, diagnostics(kAllTools, {"Codex", "Claude Code"}, true)},
        {kOpenCodeScript, diagnostics(kAllTools, without(kAllHandlers, {"OpenCode"}), true)},
        {kPlugin, diagnostics(kAllTools, without(kAllHandlers, {"OpenCode"}), true)},
        {kHarnessScript, diagnostics(kAllTools, without(kAllHandlers, {"DeepSeek Harness"}), true)},
        {kPatch, diagnostics(kAllTools, without(kAllHandlers, {"DeepSeek Harness"}), true)},
    };
    // The empty path is the fixture folder itself. Others need its execute bit to pass through to
    // the home folder inside it.
    chmodAt("", 0755);
    for (const Row& row : rows) {
        reset();
        installEverything();
        if (!row.path.empty()) chmodAt(rel(row.path), denied);
        auto result = readAsUnprivileged();
        // Folders above the fixture may still shut the child out. That says nothing about the
        // tested code, so the test is skipped rather than failed.
        if (!result) GTEST_SKIP() << "nobody cannot reach " << fixture.path();
        // The comparison uses text because a child process can hand back only bytes.
        EXPECT_EQ(*result, describe(row.expected)) << "restricted: " << row.path;
    }
}

// The full map holds the two session apps and four more entries. Claude Code and Claude Chat share
// one bundle, and OpenCode has none.
TEST(AgentDiagnosticsConstants, DesktopBundlesExtendTheDesktopSessionApps) {
    const std::map<std::string, std::string> sessionApps = {{"MiniMax Code", "com.minimax.agent"},
                                                            {"Kimi", "com.moonshot.kimichat"}};
    EXPECT_EQ(desktopSessionBundles(), sessionApps);
    const std::map<std::string, std::string> all = {
        {"Codex", "com.openai.codex"},
        {"Claude Code", "com.anthropic.claudefordesktop"},
        {"Claude Chat", "com.anthropic.claudefordesktop"},
        {"DeepSeek Harness", "com.deepseek.dsh"},
        {"MiniMax Code", "com.minimax.agent"},
        {"Kimi", "com.moonshot.kimichat"},
    };
    EXPECT_EQ(AgentDiagnostics::desktopBundles(), all);
    EXPECT_EQ(AgentDiagnostics::approvalSources(), kAllHandlers);
    // This is a vector, so the order of the folders is checked as well as their names.
    EXPECT_EQ(
        AgentDiagnostics::systemToolFolders(),
        (std::vector<std::string>{"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin", "/usr/bin"}));
}

// The answers are tried in the order running, installed, command line tool, nothing found. An app
// running for another source does not count, so Codex with only Kimi running falls through to its
// tool.
TEST(AgentDiagnosticsStatus, ClientStatusPrefersTheDesktopApp) {
    // Codex and OpenCode have tools here and Kimi has none, which is why Kimi can end with nothing
    // found.
    const AgentDiagnostics found = diagnostics({"Codex", "OpenCode"}, {}, false);
    struct Row {
        std::string source;
        Sources running;
        Sources installed;
        std::string_view expected;
    };
    const std::vector<Row> rows = {
        {"Codex", {"Codex"}, {"Codex"}, "Приложение запущено"},
        {"Codex", {}, {"Codex"}, "Приложение найдено"},
        {"Codex", {"Kimi"}, {}, "CLI найден"},
        {"Kimi", {}, {}, "Приложение не найдено"},
        {"OpenCode", {}, {}, "CLI найден"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(clientStatus(row.source, row.running, row.installed, found), row.expected)
            << row.source;
}

TEST(AgentDiagnosticsStatus, ApprovalStatusFirstMatchWins) {
    // The defaults describe a working state in which only Codex has a handler, so a row needs to
    // state just what differs.
    struct Model {
        Sources paused, disabled;
        bool acceptsRequests = true;
        bool relayAvailable = true;
        Sources requestSources;
        // A missing entry means that no check has been made, which is different from a stored
        // false.
        std::map<std::string, bool> deliveryChecks;
        AgentDiagnostics diagnostics{{}, {"Codex"}, false};
    };
    struct Row {
        std::string source;
        std::function<void(Model&)> change;
        std::string_view expected;
    };
    auto none = [](Model&) {};
    // Rows that set two conditions fix which one wins. Pause and an unavailable channel both beat
    // a received request, and a received request beats a failed delivery check. A delivery check
    // in turn beats the handler lookup, as the last row shows for OpenCode without a handler. For
    // Kimi even an inserted handler changes nothing.
    const std::vector<Row> rows = {
        {"Codex", none, "Обработчик установлен"},
        {"OpenCode", none, "Обработчик не найден"},
        {"Kimi", [](Model& m) { m.diagnostics.handlers.insert("Kimi"); }, "В агенте"},
        {"Kimi", [](Model& m) { m.paused.insert("Kimi"); }, "На паузе"},
        {"Codex",
         [](Model& m) {
             m.paused.insert("Codex");
             m.requestSources.insert("Codex");
         },
         "На паузе"},
        {"Codex", [](Model& m) { m.disabled.insert("Codex"); }, "В агенте"},
        {"Codex", [](Model& m) { m.acceptsRequests = false; }, "В агенте"},
        {"Codex",
         [](Model& m) {
             m.relayAvailable = false;
             m.requestSources.insert("Codex");
         },
         "Канал недоступен"},
        {"Codex",
         [](Model& m) {
             // Both facts are set, so the failed check below must not hide the request.
             m.requestSources.insert("Codex");
             m.deliveryChecks["Codex"] = false;
         },
         "Запрос получен"},
        {"Codex", [](Model& m) { m.requestSources.insert("Claude Code"); },
         "Обработчик установлен"},
        {"Codex", [](Model& m) { m.deliveryChecks["Codex"] = true; }, "Доставка подтверждена"},
        {"OpenCode", [](Model& m) { m.deliveryChecks["OpenCode"] = false; },
         "Нет подтверждения доставки"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // A fresh model for each row keeps changes from adding up.
        Model model;
        rows[i].change(model);
        // The values are matched by position, and neighbours such as paused and disabled share a
        // type, so a swapped pair would compile and give wrong answers.
        ApprovalState state{model.paused,         model.disabled,       model.acceptsRequests,
                            model.relayAvailable, model.requestSources, model.deliveryChecks,
                            model.diagnostics};
        // Sources repeat between rows, so the message gives the index instead of the name.
        EXPECT_EQ(approvalStatus(rows[i].source, state), rows[i].expected) << "row " << i;
    }
}

}  // namespace
}  // namespace korvane
