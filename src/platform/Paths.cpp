/*
 * Turns a base folder and a relative location into an absolute path, and holds the layout table
 * and the runtime folder lookup. `at` resolves the base first and then joins the relative part to
 * it; the XDG variables take part only when the given home is the process's own. The home folder
 * and its resolved form are computed once and kept, so later changes to $HOME have no effect,
 * while the XDG variables are read on each call.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/AgentEvent.h"

namespace korvane::paths {

const std::string& homeDirectory() {
    static const std::string home = [] {
        std::string h;
        // An empty $HOME counts as unset. If the password database has no entry either, the result
        // is an empty string.
        if (const char* env = std::getenv("HOME"); env && *env) {
            h = env;
        } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
            h = pw->pw_dir;
        }
        // "/home/ana//" becomes "/home/ana"; the size check keeps a lone "/" from becoming empty.
        while (h.size() > 1 && h.back() == '/')
            h.pop_back();
        return h;
    }();
    return home;
}

// Slashes are trimmed only where the parts meet: "a//" and "/b" give "a/b". An empty first part
// gives "/b", and an empty second part leaves a trailing slash, "a/".
std::string join(std::string_view a, std::string_view b) {
    std::string out(a);
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    while (!b.empty() && b.front() == '/')
        b.remove_prefix(1);
    out += '/';
    out += b;
    return out;
}

namespace {

constexpr std::string_view kDefaultConfig = ".config";
constexpr std::string_view kDefaultData = ".local/share";

// Whether `home` is the process's own home folder, as given or with links resolved.
bool isOwnHome(const std::string& home) {
    // Resolved once; if `realpath` fails, the unresolved home stands in. The comparison below is
    // by exact text, so a trailing slash on `home` makes it a different folder.
    static const std::string resolved = [] {
        const std::string& own = homeDirectory();
        char* path = ::realpath(own.c_str(), nullptr);
        std::string out = path ? std::string(path) : own;
        std::free(path);
        return out;
    }();
    return home == homeDirectory() || home == resolved;
}

}  // namespace

std::string base(const std::string& home, Base base, const char* variable) {
    if (base == Base::home) return home;
    // A relative or empty value is ignored and the default applies.
    if (variable && variable[0] == '/') {
        std::string folder(variable);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return join(home, base == Base::config ? kDefaultConfig : kDefaultData);
}

std::string base(const std::string& home, Base base) {
    const char* variable = nullptr;
    if (base != Base::home && isOwnHome(home))
        variable = std::getenv(base == Base::config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    // Qualified because the parameter `base` hides the function of that name.
    return paths::base(home, base, variable);
}

std::string at(const std::string& home, Location location) {
    return join(base(home, location.base), location.relative);
}

// Uses the defaults whatever the environment says: `kUsage` gives ".local/share/korvane/Usage".
std::string homeRelative(Location location) {
    switch (location.base) {
        case Base::home:
            return std::string(location.relative);
        case Base::config:
            return join(kDefaultConfig, location.relative);
        case Base::data:
            return join(kDefaultData, location.relative);
    }
    return std::string(location.relative);
}

const std::vector<std::string>& systemToolFolders() {
    static const std::vector<std::string> folders = {"/home/linuxbrew/.linuxbrew/bin",
                                                     "/usr/local/bin", "/usr/bin"};
    return folders;
}

// Only the first home tool folder is tried, after the system ones: "/home/ana/.local/bin/codex"
// comes last.
std::vector<std::string> codexExecutables(const std::string& home) {
    return {"/home/linuxbrew/.linuxbrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex",
            join(join(home, kHomeToolFolders[0]), "codex")};
}

// Order matters where places nest: a log under ".codex/sessions" also lies below ".codex", whose
// rule lets names other than state databases fall through to the sessions entry.
const std::vector<Place>& layout() {
    using namespace sources;
    constexpr auto home = [](std::string_view relative) { return Location{Base::home, relative}; };
    static const std::vector<Place> places = {
        {kCodex, home(kCodexRoot), Meaning::stateDatabases, 0},
        {kCodex, home(kCodexSessions), Meaning::logs, 3},
        {kClaudeCode, home(kClaudeProjects), Meaning::projectLogs, 1},
        {kHarness, home(kHarnessSessions), Meaning::tree, 2},
        {kHarness, home(kHarnessWorkspace), Meaning::itself, kInFolder},
        {kHarness, home(kHarnessProjectCache), Meaning::below, 0},
        {kOpenCode, home(kOpenCodeDatabase), Meaning::database, kInFolder},
        {kOpenCode, home(kOpenCodeModels), Meaning::itself, kInFolder},
        {kOpenCode, home(kOpenCodeData), Meaning::itself, 0},
        {kMiniMax, home(kMiniMaxDatabase), Meaning::database, kInFolder},
        {kMiniMax, home(kMiniMaxSqlite), Meaning::itself, 0},
        {kKimi, kKimiAgent, Meaning::documents, 0},
        {kClaudeChat, kClaudeChatBlobs, Meaning::tree, 2},
        {kClaudeCode, kClaudePlanHistory, Meaning::usageOf, kInFolder},
        {"", kUsage, Meaning::usageFiles, 0},
    };
    return places;
}

namespace {
// `lstat` does not follow a symbolic link, so a link to a suitable folder is rejected. The mode
// must match exactly: 0755 fails, and so does 0500.
bool privateDirectory(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}
}  // namespace

std::string runtimeDir() {
    if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && *env && privateDirectory(env))
        return env;
    std::string fallback = "/tmp/korvane-" + std::to_string(getuid());
    // An existing folder is acceptable here because /tmp is shared and the check below decides
    // whether its owner and mode fit.
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return privateDirectory(fallback) ? fallback : std::string();
}

}  // namespace korvane::paths
