#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korvane::paths {

const std::string& homeDirectory() {
    static const std::string home = [] {
        std::string h;
        if (const char* env = std::getenv("HOME"); env && *env) {
            h = env;
        } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
            h = pw->pw_dir;
        }
        while (h.size() > 1 && h.back() == '/')
            h.pop_back();
        return h;
    }();
    return home;
}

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

std::string claudeChatBlobFolder() {
    return std::string(kClaudeIndexedDb) + "/https_" + std::string(kClaudeWebDomain) +
           "_0.indexeddb.blob";
}

namespace {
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
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return privateDirectory(fallback) ? fallback : std::string();
}

}  // namespace korvane::paths
