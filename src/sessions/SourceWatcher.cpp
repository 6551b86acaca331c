#include "sessions/SourceWatcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

using Kind = FileEvents::Kind;
using Scope = FileEvents::Scope;
using WatchId = FileEvents::WatchId;

struct RootLayout {
    std::string path;
    int depth;  // folder levels watched below the root
};

// The folders whose entries the change classification looks at, and how deep: every place
// of the layout, a file through its folder. Nested roots stand for the one subfolder that
// matters.
std::vector<RootLayout> rootLayouts(const std::string& home) {
    std::vector<RootLayout> roots;
    for (const auto& place : paths::layout()) {
        std::string path = paths::at(home, place.location);
        if (place.depth == paths::kInFolder) path.resize(path.rfind('/'));
        const int depth = std::max(place.depth, 0);
        auto same = std::find_if(roots.begin(), roots.end(),
                                 [&](const RootLayout& root) { return root.path == path; });
        if (same == roots.end())
            roots.push_back({std::move(path), depth});
        else
            same->depth = std::max(same->depth, depth);
    }
    return roots;
}

// SQLite's files beside a database. Their creation and status changes carry no new data (a
// write shows as a modification), and a read-only connection makes both: it creates a
// missing WAL and, run as root, chowns it on every open. Reported, they would make each
// database read trigger the next one.
bool isDatabaseSidecar(std::string_view name) {
    return name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
}

bool isFolder(const std::string& path, Links links) {
    struct stat st {};
    int rc = links == Links::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

class SourceWatcher::Engine : public std::enable_shared_from_this<Engine> {
  public:
    Engine(std::string home, Changed changed, std::unique_ptr<FileEvents> events,
           Scheduler& scheduler)
        : m_home(std::move(home)),
          m_changed(std::move(changed)),
          m_events(std::move(events)),
          m_scheduler(scheduler) {
        for (auto& layout : rootLayouts(m_home))
            m_roots.push_back(Root{std::move(layout.path), layout.depth, State::unwatched, {}});
    }

    bool start();
    void stop();

  private:
    enum class Outcome { watched, vanished, failed };
    enum class State { unwatched, watched, awaited };

    struct Root {
        std::string path;
        int depth;
        State state = State::unwatched;
        std::string awaitedAt;  // the nearest existing ancestor while the root is missing
    };
    struct Folder {
        WatchId watch = -1;
        int depth = -1;             // folder levels watched below; -1 when only an ancestor
        std::set<size_t> awaiting;  // roots this folder is the nearest existing ancestor of
    };

    void onEvents(std::vector<FileEvents::Event> events);
    void handle(const FileEvents::Event& event);
    void locate(size_t root, bool report);
    void release(size_t root);
    Outcome watchTree(const std::string& path, int depth, Links links, bool report);
    Outcome watchFolder(const std::string& path, Scope scope, int depth, Links links);
    void forget(const std::string& path);
    void rebuild();
    void cannotWatch();
    void report(std::string path) { m_reported.push_back(std::move(path)); }
    void flush();

    std::string m_home;
    Changed m_changed;
    std::unique_ptr<FileEvents> m_events;
    Scheduler& m_scheduler;
    std::vector<Root> m_roots;
    std::map<std::string, Folder> m_folders;
    std::unordered_map<WatchId, std::string> m_paths;
    bool m_starting = false;
    bool m_startFailed = false;
    std::vector<std::string> m_reported;  // paths found while handling one batch
    SourceChanges m_pending;
    bool m_everything = false;
    Scheduler::Handle m_window;
};

bool SourceWatcher::Engine::start() {
    std::weak_ptr<Engine> weak = weak_from_this();
    m_events->setSink([weak](std::vector<FileEvents::Event> events) {
        if (auto engine = weak.lock()) engine->onEvents(std::move(events));
    });
    m_starting = true;
    for (size_t i = 0; i < m_roots.size() && !m_startFailed; ++i)
        locate(i, false);
    m_starting = false;
    return !m_startFailed;
}

void SourceWatcher::Engine::stop() {
    m_window.cancel();
    m_changed = nullptr;
    if (m_events) {
        m_events->setSink({});
        m_events.reset();  // stops the reader before anything else goes
    }
}

void SourceWatcher::Engine::onEvents(std::vector<FileEvents::Event> events) {
    if (!m_changed) return;
    for (const auto& event : events)
        handle(event);
    if (!m_reported.empty()) {
        // Classified per batch, so a storm of events holds no more than a change set.
        m_pending.merge(SourceChanges::fromPaths(m_reported, m_home));
        m_reported.clear();
    }
    if (!m_window.active()) {
        std::weak_ptr<Engine> weak = weak_from_this();
        m_window = m_scheduler.after(kLatency, [weak] {
            if (auto engine = weak.lock()) engine->flush();
        });
    }
}

void SourceWatcher::Engine::flush() {
    m_window = Scheduler::Handle();
    SourceChanges changes = m_everything ? SourceChanges::all() : std::move(m_pending);
    m_pending = SourceChanges();
    m_everything = false;
    if (changes.empty() || !m_changed) return;
    Changed changed = m_changed;  // the callback may destroy the watcher
    changed(std::move(changes));
}

void SourceWatcher::Engine::handle(const FileEvents::Event& event) {
    if (event.kind == Kind::overflow) {
        m_everything = true;
        rebuild();  // folders may have come and gone unseen
        return;
    }
    auto known = m_paths.find(event.watch);
    if (known == m_paths.end()) return;  // a watch already given up
    const std::string folder = known->second;
    auto entry = m_folders.find(folder);
    if (entry == m_folders.end()) return;
    if (event.kind == Kind::gone) {
        forget(folder);
        return;
    }
    const int depth = entry->second.depth;
    const bool inTree = depth >= 0;
    std::string path = event.name.empty() ? folder : paths::join(folder, event.name);
    const bool sidecar = !event.directory && isDatabaseSidecar(event.name);

    switch (event.kind) {
        case Kind::modified:
            if (inTree) report(path);
            break;
        case Kind::attributes:
            if (inTree && !sidecar) report(path);
            break;
        case Kind::created: {
            // A copy: finding a root changes the folders and their roots.
            const std::vector<size_t> awaiting(entry->second.awaiting.begin(),
                                               entry->second.awaiting.end());
            if (inTree && !sidecar) report(path);
            if (inTree && event.directory && depth > 0) {
                forget(path);  // a folder replaced under the same name
                watchTree(path, depth - 1, Links::refuse, true);
            }
            for (size_t root : awaiting)
                if (isInside(m_roots[root].path, path)) locate(root, true);
            break;
        }
        case Kind::removed:
            if (inTree) report(path);
            if (event.directory) forget(path);
            break;
        case Kind::gone:
        case Kind::overflow:
            break;
    }
}

// Watches the root, or else its nearest existing ancestor for the next folder on the way.
void SourceWatcher::Engine::locate(size_t index, bool reportFound) {
    release(index);
    Root& root = m_roots[index];
    // A folder that keeps vanishing as it is watched gives up after a few rounds.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string at = root.path;
        while (at != "/" && !isFolder(at, Links::follow))
            at = parentOf(at);
        if (at == root.path) {
            Outcome outcome = watchTree(root.path, root.depth, Links::follow, reportFound);
            if (outcome == Outcome::vanished) continue;
            if (outcome == Outcome::failed) return;
            root.state = State::watched;
            if (reportFound) report(root.path);
            return;
        }
        Outcome outcome = watchFolder(at, Scope::appearance, -1, Links::follow);
        if (outcome == Outcome::vanished) continue;
        if (outcome == Outcome::failed) return;
        auto ancestor = m_folders.find(at);
        if (ancestor == m_folders.end()) return;  // watched under another path
        ancestor->second.awaiting.insert(index);
        root.state = State::awaited;
        root.awaitedAt = at;
        // The next folder may have appeared before the watch took hold.
        size_t from = at == "/" ? 1 : at.size() + 1;
        std::string next = root.path.substr(0, root.path.find('/', from));
        if (!isFolder(next, Links::follow)) return;
        release(index);
    }
    cannotWatch();
}

void SourceWatcher::Engine::release(size_t index) {
    Root& root = m_roots[index];
    if (root.state == State::awaited) {
        auto it = m_folders.find(root.awaitedAt);
        if (it != m_folders.end()) {
            it->second.awaiting.erase(index);
            if (it->second.awaiting.empty() && it->second.depth < 0) {
                m_events->unwatch(it->second.watch);
                m_paths.erase(it->second.watch);
                m_folders.erase(it);
            }
        }
    }
    root.state = State::unwatched;
    root.awaitedAt.clear();
}

SourceWatcher::Engine::Outcome SourceWatcher::Engine::watchTree(const std::string& path, int depth,
                                                                Links links, bool reportFound) {
    Outcome outcome = watchFolder(path, Scope::entries, depth, links);
    if (outcome != Outcome::watched) return outcome;
    if (depth == 0 && !reportFound) return outcome;
    // Entries made before the watch took hold are found here; later ones raise events.
    auto names = listDirectory(path);
    if (!names) return outcome;  // gone again; its own event follows
    for (const auto& name : *names) {
        std::string child = paths::join(path, name);
        bool folder = isFolder(child, Links::refuse);
        if (reportFound && (folder || !isDatabaseSidecar(name))) report(child);
        if (folder && depth > 0) watchTree(child, depth - 1, Links::refuse, reportFound);
    }
    return outcome;
}

SourceWatcher::Engine::Outcome SourceWatcher::Engine::watchFolder(const std::string& path,
                                                                  Scope scope, int depth,
                                                                  Links links) {
    auto watch = m_events->watch(path, scope, links);
    if (!watch) {
        if (watch.error() == FileEvents::WatchFailure::vanished) return Outcome::vanished;
        cannotWatch();
        return Outcome::failed;
    }
    auto owner = m_paths.find(*watch);
    // The same folder reached through a link from another watched path: its events arrive
    // under that path.
    if (owner != m_paths.end() && owner->second != path) return Outcome::watched;
    auto [entry, added] = m_folders.try_emplace(path);
    Folder& folder = entry->second;
    if (!added && folder.watch != *watch) {
        // A new folder under an old name: the old watch is dead or elsewhere.
        m_events->unwatch(folder.watch);
        m_paths.erase(folder.watch);
    }
    folder.watch = *watch;
    folder.depth = std::max(folder.depth, depth);
    m_paths[*watch] = path;
    return Outcome::watched;
}

// The folder at `path` and everything watched below it went away (or moved, and so are no
// longer where their paths say). Roots inside it are reported and looked for again.
void SourceWatcher::Engine::forget(const std::string& path) {
    std::vector<size_t> affected;
    for (auto it = m_folders.lower_bound(path);
         it != m_folders.end() && it->first.starts_with(path);) {
        if (!isInside(it->first, path)) {
            ++it;  // a sibling such as "name-2" sorts between "name" and "name/…"
            continue;
        }
        for (size_t root : it->second.awaiting) {
            affected.push_back(root);
            m_roots[root].state = State::unwatched;
            m_roots[root].awaitedAt.clear();
        }
        m_events->unwatch(it->second.watch);
        m_paths.erase(it->second.watch);
        it = m_folders.erase(it);
    }
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (m_roots[i].state == State::watched && isInside(m_roots[i].path, path)) {
            report(m_roots[i].path);
            m_roots[i].state = State::unwatched;
            affected.push_back(i);
        }
    }
    std::sort(affected.begin(), affected.end());
    affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
    for (size_t root : affected)
        locate(root, true);
}

void SourceWatcher::Engine::rebuild() {
    for (const auto& [path, folder] : m_folders)
        m_events->unwatch(folder.watch);
    m_folders.clear();
    m_paths.clear();
    for (auto& root : m_roots) {
        root.state = State::unwatched;
        root.awaitedAt.clear();
    }
    for (size_t i = 0; i < m_roots.size(); ++i)
        locate(i, false);
}

void SourceWatcher::Engine::cannotWatch() {
    if (m_starting)
        m_startFailed = true;
    else
        m_everything = true;  // what happens there goes unseen: read everything now
}

std::unique_ptr<SourceWatcher> SourceWatcher::create(const std::string& home, Changed changed,
                                                     std::unique_ptr<FileEvents> events,
                                                     Scheduler& scheduler) {
    if (!events) return nullptr;
    std::string resolved = resolvePath(home).value_or(home);
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    auto engine =
        std::make_shared<Engine>(resolved, std::move(changed), std::move(events), scheduler);
    if (!engine->start()) {
        engine->stop();
        return nullptr;
    }
    return std::unique_ptr<SourceWatcher>(new SourceWatcher(std::move(engine)));
}

SourceWatcher::SourceWatcher(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) {}

SourceWatcher::~SourceWatcher() {
    m_engine->stop();
}

}  // namespace korvane
