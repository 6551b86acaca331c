#include "platform/xdg/DesktopEntries.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {

namespace {

// A desktop entry is a few kilobytes; anything far larger is not one.
constexpr size_t kEntryLimit = 1048576;

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

std::string stringKey(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

bool boolKey(GKeyFile* file, const char* key) {
    return g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr) != FALSE;
}

// The relative files a desktop id may be: each "-" may stand for a subfolder separator. The
// plain name comes first.
std::vector<std::string> candidates(const std::string& id) {
    std::vector<size_t> dashes;
    for (size_t i = 0; i < id.size(); ++i)
        if (id[i] == '-') dashes.push_back(i);
    // Real ids have a handful of dashes; past that only the plain name is tried.
    if (dashes.size() > 8) return {id};
    std::vector<std::string> out;
    for (uint32_t mask = 0; mask < (1u << dashes.size()); ++mask) {
        std::string name = id;
        for (size_t bit = 0; bit < dashes.size(); ++bit)
            if (mask & (1u << bit)) name[dashes[bit]] = '/';
        out.push_back(std::move(name));
    }
    return out;
}

bool validId(const std::string& id) {
    return !id.empty() && id.find('/') == std::string::npos && id.front() != '.' &&
           id.find('\0') == std::string::npos;
}

}  // namespace

const std::vector<DesktopBundle>& desktopBundleTable() {
    // The desktop ids: the reverse-DNS id first, then the names the Linux packages of these
    // apps install. The executables are those of the desktop apps only, never of the
    // agents' command-line tools of the same maker.
    static const std::vector<DesktopBundle> table = {
        {"com.anthropic.claudefordesktop",
         {"com.anthropic.claudefordesktop.desktop", "claude-desktop.desktop", "claude.desktop"},
         {"claude-desktop", "Claude"}},
        {"com.deepseek.dsh",
         {"com.deepseek.dsh.desktop", "dsh-desktop.desktop", "deepseek-harness.desktop"},
         {"dsh-desktop", "DeepSeek Harness"}},
        {"com.minimax.agent",
         {"com.minimax.agent.desktop", "minimax-agent.desktop", "minimax.desktop"},
         {"minimax-agent", "MiniMax Agent", "MiniMax"}},
        {"com.moonshot.kimichat",
         {"com.moonshot.kimichat.desktop", "kimi-desktop.desktop", "kimi.desktop"},
         {"kimi-desktop", "Kimi"}},
        {"com.openai.codex",
         {"com.openai.codex.desktop", "codex-desktop.desktop", "codex.desktop"},
         {"codex-desktop", "Codex"}},
    };
    return table;
}

const DesktopBundle* desktopBundle(const std::string& bundle) {
    const auto& table = desktopBundleTable();
    auto row = std::find_if(table.begin(), table.end(),
                            [&](const DesktopBundle& entry) { return entry.bundle == bundle; });
    return row == table.end() ? nullptr : &*row;
}

DesktopEntries::DesktopEntries(std::vector<std::string> folders) : m_folders(std::move(folders)) {}

std::optional<std::string> DesktopEntries::find(const std::string& desktopId) const {
    if (!validId(desktopId)) return std::nullopt;
    const auto names = candidates(desktopId);
    for (const auto& folder : m_folders) {
        std::string applications = paths::join(folder, "applications");
        for (const auto& name : names) {
            std::string path = paths::join(applications, name);
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
        }
    }
    return std::nullopt;
}

std::optional<DesktopApp> DesktopEntries::parse(const std::string& desktopId,
                                                const std::string& path) {
    auto bytes = readRegularFile(path, kEntryLimit);
    if (!bytes || bytes->size() > kEntryLimit) return std::nullopt;
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), bytes->data(), bytes->size(), G_KEY_FILE_NONE,
                                   nullptr))
        return std::nullopt;
    if (!g_key_file_has_group(file.get(), G_KEY_FILE_DESKTOP_GROUP)) return std::nullopt;
    if (stringKey(file.get(), G_KEY_FILE_DESKTOP_KEY_TYPE) != G_KEY_FILE_DESKTOP_TYPE_APPLICATION)
        return std::nullopt;
    if (boolKey(file.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN)) return std::nullopt;
    DesktopApp app;
    app.id = desktopId;
    app.path = path;
    app.name = stringKey(file.get(), G_KEY_FILE_DESKTOP_KEY_NAME);
    app.exec = stringKey(file.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
    app.icon = stringKey(file.get(), G_KEY_FILE_DESKTOP_KEY_ICON);
    app.noDisplay = boolKey(file.get(), G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY);
    return app;
}

std::optional<DesktopApp> DesktopEntries::application(const std::string& bundle) const {
    const DesktopBundle* row = desktopBundle(bundle);
    if (!row) return std::nullopt;
    for (const auto& id : row->desktopIds) {
        auto path = find(id);
        if (!path) continue;
        // The first folder holding the id decides, even when its entry is hidden.
        if (auto app = parse(id, *path)) return app;
    }
    return std::nullopt;
}

}  // namespace korvane
