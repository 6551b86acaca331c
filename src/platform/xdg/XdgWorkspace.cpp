/*
 * Looks up desktop applications, tells whether they run, and hands launches, links and folders to
 * the desktop. A running check compares a fresh process scan with the executables in the bundle's
 * table row. Links and paths are checked before anything is opened: refused means the input did
 * not pass, failed means that a later step did not succeed. A folder is offered to the file
 * manager over D-Bus first and to the default handler only when that call fails.
 */
#include "platform/xdg/XdgWorkspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {

namespace {

// unique_ptr skips its deleter for a null pointer, so a GLib constructor that failed needs no
// check here.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// Opens a URI with the desktop's default handler for it.
bool launchDefault(const std::string& uri) {
    GError* raw = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    return ok != FALSE;
}

}  // namespace

XdgWorkspace::Options XdgWorkspace::defaults() {
    Options options;
    options.dataFolders = paths::dataSearchFolders(paths::homeDirectory());
    options.uid = ::getuid();
    return options;
}

// m_entries copies the folders from m_options, not from the moved-from parameter. This relies on
// m_options being declared, and so initialised, before m_entries.
XdgWorkspace::XdgWorkspace(Options options)
    : m_options(std::move(options)), m_entries(m_options.dataFolders) {}

std::optional<DesktopApp> XdgWorkspace::application(const std::string& bundle) {
    return m_entries.application(bundle);
}

bool XdgWorkspace::running(const std::string& bundle) {
    const DesktopBundle* row = desktopBundle(bundle);
    // A bundle outside the table has no known executables, so it reads as not running and no scan
    // is made.
    if (!row) return false;
    auto names = ProcessScan{m_options.procRoot, m_options.uid}.executables();
    return std::any_of(row->executables.begin(), row->executables.end(),
                       [&](const std::string& name) { return names.contains(name); });
}

WorkspaceResult XdgWorkspace::launch(const DesktopApp& app) {
    // GIO loads the entry file again from its path, so an entry deleted since the lookup gives
    // null here.
    GPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(app.path.c_str()));
    if (!info) return WorkspaceResult::failed;
    GError* raw = nullptr;
    gboolean ok = g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    return ok ? WorkspaceResult::done : WorkspaceResult::failed;
}

WorkspaceResult XdgWorkspace::openLink(const std::string& link,
                                       const std::set<std::string>& schemes) {
    // Spaces and control characters are no part of a URI, though GLib lets some through.
    bool plain = std::all_of(link.begin(), link.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the comparison;
        // unsigned, they pass on to the URI check.
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7F;
    });
    if (!plain || !g_uri_is_valid(link.c_str(), G_URI_FLAGS_NONE, nullptr))
        return WorkspaceResult::refused;
    char* peeked = g_uri_parse_scheme(link.c_str());
    // Schemes ignore case, so "FILE:" must meet the file test below and "HTTPS:" must match an
    // allowed "https". The caller's set therefore has to hold lower-case names.
    std::string scheme = peeked ? lowered(peeked) : std::string();
    g_free(peeked);
    // A file link could name a regular file, which would then be opened or run: folders go
    // through `reveal`.
    if (scheme.empty() || scheme == "file" || !schemes.contains(scheme))
        return WorkspaceResult::refused;
    return launchDefault(link) ? WorkspaceResult::done : WorkspaceResult::failed;
}

WorkspaceResult XdgWorkspace::reveal(const std::string& path) {
    if (path.empty() || path[0] != '/') return WorkspaceResult::refused;
    auto resolved = resolvePath(path);
    if (!resolved) return WorkspaceResult::refused;
    // The folder test and the URI both use the resolved path, so the desktop is given the same
    // path that was tested.
    struct stat st {};
    if (::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return WorkspaceResult::refused;
    char* rawUri = g_filename_to_uri(resolved->c_str(), nullptr, nullptr);
    if (!rawUri) return WorkspaceResult::failed;
    std::string uri(rawUri);
    g_free(rawUri);
    if (showFolder(uri)) return WorkspaceResult::done;
    return launchDefault(uri) ? WorkspaceResult::done : WorkspaceResult::failed;
}

bool XdgWorkspace::showFolder(const std::string& uri) {
    GError* raw = nullptr;
    GPtr<GDBusConnection> bus;
    if (m_options.busAddress.empty()) {
        bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    } else {
        // A connection made from an address is set up by hand: the client flag picks this side of
        // the authentication, and the message bus flag makes GLib send the Hello call a bus
        // expects before other messages.
        auto flags =
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        bus.reset(g_dbus_connection_new_for_address_sync(m_options.busAddress.c_str(), flags,
                                                         nullptr, nullptr, &raw));
    }
    std::unique_ptr<GError, ErrorFree> busError(raw);
    if (!bus) return false;
    const gchar* uris[] = {uri.c_str(), nullptr};
    raw = nullptr;
    // The `^as` part builds the array from the C strings up to the null entry. The call consumes
    // the floating argument variant, so only the reply has to be released.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kRevealTimeoutMs, nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> callError(raw);
    // An error or a timeout ends here, and `reveal` then turns to the default handler.
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

}  // namespace korvane
