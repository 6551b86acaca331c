/*
 * Runs XdgWorkspace against a made-up desktop and checks finding, launching, running state, link
 * opening and folder reveal. A global environment prepares the home and the XDG variables before
 * the first test; handlers started through GIO are real child processes that report back through
 * marker files, which the tests poll for and consume. The D-Bus test adds a private daemon and a
 * file manager served from its own thread. The home is shared, so a test that leaves a file or
 * marker behind can change what a later one sees.
 */
#include "platform/xdg/XdgWorkspace.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

// GIO reads the XDG variables once per process, so the whole suite shares one desktop: a
// handler entry for "codex" links and one for folders, each a script that writes the URI it
// was given into a marker file named after it.
class Desktop : public ::testing::Environment {
  public:
    static Desktop* instance;
    // The variables must be set before anything in the process asks GIO for a handler, as later
    // changes would go unnoticed.
    void SetUp() override {
        m_home = std::make_unique<FixtureHome>();
        // In the script $1 is the marker name and $2 the URI. The text goes to a .tmp file that is
        // then renamed within the same folder, so marker() can never pick up a half-written file.
        std::string script =
            m_home->write("handler.sh", "#!/bin/sh\nprintf '%s' \"$2\" > \"" + m_home->path() +
                                            "/$1.tmp\" && mv \"" + m_home->path() + "/$1.tmp\" \"" +
                                            m_home->path() + "/$1\"\n");
        ::chmod(script.c_str(), 0755);
        m_home->write("data/applications/korvane-links.desktop",
                      "[Desktop Entry]\nType=Application\nName=Links\nExec=" + script +
                          " links %u\nMimeType=x-scheme-handler/codex;\n");
        m_home->write("data/applications/korvane-folders.desktop",
                      "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + script +
                          " folders %u\nMimeType=inode/directory;\n");
        // Names the default for each type outright, so the choice does not hang on the order in
        // which GIO meets the entries.
        m_home->write("config/mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/codex=korvane-links.desktop\n"
                      "inode/directory=korvane-folders.desktop\n");
        ::setenv("XDG_DATA_HOME", m_home->at("data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", m_home->at("none").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_home->at("config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", m_home->at("none").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        instance = this;
    }
    // Googletest owns this object and deletes it later; instance keeps pointing at it, but home()
    // has nothing to return from here on.
    void TearDown() override { m_home.reset(); }

    FixtureHome& home() { return *m_home; }
    // The marker a handler wrote, waiting for the launched child in real time.
    std::optional<std::string> marker(const std::string& name) {
        // The steady clock keeps the limit at ten seconds even if the system time is changed. A
        // handler that never reports yields nullopt, which compares unequal to the expected text
        // and fails the test.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::access(m_home->at(name).c_str(), F_OK) == 0) {
                std::string text = m_home->read(name);
                // Each marker is read once: left in place, it would answer for the next launch and
                // make a later noMarker() fail.
                m_home->remove(name);
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // Checks the present moment without waiting, and counts an earlier marker until marker() has
    // taken it away.
    bool noMarker(const std::string& name) { return ::access(m_home->at(name).c_str(), F_OK) != 0; }

  private:
    std::unique_ptr<FixtureHome> m_home;
};
Desktop* Desktop::instance = nullptr;
// Registration happens during static initialization, before main runs the tests, so SetUp comes
// ahead of them all. The variable exists to give that call a place to run.
[[maybe_unused]] auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

// Points each source of facts at the fixture: entries under apps, processes under proc. apps is
// apart from the data folder of the handler entries, so those are not found as apps. The default
// bus address names a socket that does not exist, which keeps tests off the user's own session
// bus.
XdgWorkspace workspace(const std::string& busAddress = "unix:path=/nonexistent/bus") {
    XdgWorkspace::Options options;
    options.dataFolders = {Desktop::instance->home().at("apps")};
    options.procRoot = Desktop::instance->home().at("proc");
    options.uid = ::getuid();
    options.busAddress = busAddress;
    return XdgWorkspace(std::move(options));
}

// A message bus of the test's own, with no services to start, torn down by pid.
class PrivateBus {
  public:
    // Starts the daemon and waits for its address. If the spawn fails, or the daemon exits without
    // printing one, the address stays empty, and callers must check for that before use.
    PrivateBus() {
        m_config = m_home.write(
            "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir=" +
                m_home.path() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>\n");
        std::string configArg = "--config-file=" + m_config;
        // With --nofork the daemon stays the direct child, so m_pid is the process to stop;
        // --print-address=1 sends the address to standard output, which is the pipe read below.
        gchar* argv[] = {const_cast<gchar*>("/usr/bin/dbus-daemon"), configArg.data(),
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"),
                         nullptr};
        int out = -1;
        // Without the do-not-reap flag GLib would see to the child itself, and the waitpid in the
        // destructor would have no child to wait for.
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                      nullptr, &m_pid, nullptr, &out, nullptr, nullptr))
            return;
        // Reads byte by byte up to the newline. The daemon keeps its end of the pipe open while it
        // runs, so reading to end of file would block for good.
        std::string line;
        char c = 0;
        while (::read(out, &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out);
        m_address = line;
    }
    ~PrivateBus() {
        // m_pid is still 0 when nothing was spawned, and kill with pid 0 would signal the test's
        // whole process group.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& address() const { return m_address; }

  private:
    // Holds the daemon's socket and configuration. The destructor body stops the daemon before
    // members are destroyed, so the home outlives it.
    FixtureHome m_home;
    std::string m_config;
    GPid m_pid = 0;
    std::string m_address;
};

// A FileManager1 stand-in on its own thread and main context, recording each ShowFolders.
class FileManagerStandIn {
  public:
    // Returns only after serve() has reported through the promise, so serving() is settled and
    // m_context and m_loop, written by the other thread, are visible here. The thread starts in
    // the body, when the mutex and call list already exist.
    explicit FileManagerStandIn(const std::string& address) {
        std::promise<bool> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, address, &ready] { serve(address, ready); });
        m_serving = started.get();
    }
    ~FileManagerStandIn() {
        if (m_loop) {
            g_main_loop_quit(m_loop);
            g_main_context_wakeup(m_context);
        }
        // Needed on the failure path too, where serve() has ended by itself: destroying a joinable
        // std::thread terminates the program.
        m_thread.join();
    }
    bool serving() const { return m_serving; }
    // Returns a copy made under the lock, because the serving thread may append at the same time.
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

  private:
    static constexpr const char* kInterface =
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowFolders'><arg type='as' name='URIs' direction='in'/>"
        "<arg type='s' name='StartupId' direction='in'/></method>"
        "</interface></node>";

    // Runs on the serving thread for calls to the registered object; self is the pointer passed at
    // registration.
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer self) {
        auto* standIn = static_cast<FileManagerStandIn*>(self);
        std::vector<std::string> uris;
        if (g_strcmp0(method, "ShowFolders") == 0) {
            GVariantIter* iter = nullptr;
            const gchar* startup = nullptr;
            // The "as" part allocates an iterator, which is freed below. The & forms lend pointers
            // into the message, so the URIs are copied into strings before the message goes away.
            g_variant_get(parameters, "(as&s)", &iter, &startup);
            const gchar* uri = nullptr;
            while (g_variant_iter_next(iter, "&s", &uri))
                uris.emplace_back(uri);
            g_variant_iter_free(iter);
            std::lock_guard lock(standIn->m_mutex);
            standIn->m_calls.push_back(uris);
        }
        // The empty reply goes out after the call is recorded, so a caller that waits for the
        // reply finds its call in calls(). The invocation is consumed here and must not be touched
        // afterwards.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Body of the serving thread: connect, take the name, export the object, report, then run the
    // loop until the destructor quits it. A failure at an early step skips the loop, but still
    // reports, as the constructor would otherwise wait for good, and still cleans up.
    void serve(const std::string& address, std::promise<bool>& ready) {
        m_context = g_main_context_new();
        // GDBus delivers method calls to the context that is the thread's default at registration.
        // This must come before the registration, and the loop below must run this same context.
        g_main_context_push_thread_default(m_context);
        auto flags =
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // As a message bus connection it says Hello during setup and gets its unique name, without
        // which the bus would not accept RequestName.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags,
                                                                      nullptr, nullptr, nullptr);
        bool owned = false;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        if (bus && node) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // RequestName answers 1 when the caller has become the primary owner. Starting from 0
            // makes a failed call count as not owned.
            guint32 code = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &code);
                g_variant_unref(reply);
            }
            static const GDBusInterfaceVTable vtable = {call, nullptr, nullptr, {}};
            owned = code == 1 && g_dbus_connection_register_object(
                                     bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                     &vtable, this, nullptr, nullptr) > 0;
        }
        // The loop must exist before the promise is fulfilled, since the destructor decides by
        // m_loop whether there is anything to quit.
        if (owned) m_loop = g_main_loop_new(m_context, FALSE);
        ready.set_value(owned);
        if (m_loop) g_main_loop_run(m_loop);
        if (m_loop) g_main_loop_unref(m_loop);
        if (node) g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    std::thread m_thread;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    bool m_serving = false;
    std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_calls;
};

TEST(XdgWorkspace, FindsAndLaunchesAnInstalledApp) {
    auto& home = Desktop::instance->home();
    // The quoted words are a single argument, so the handler gets "launched" as $1 and "started by
    // GIO" as $2. The marker text thus shows that the quoting in Exec was honoured.
    home.write("apps/applications/com.deepseek.dsh.desktop",
               "[Desktop Entry]\nType=Application\nName=Harness\nIcon=/opt/dsh/icon.png\nExec=" +
                   home.at("handler.sh") + " launched \"started by GIO\"\n");
    auto desk = workspace();
    auto app = desk.application("com.deepseek.dsh");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->icon, "/opt/dsh/icon.png");
    EXPECT_FALSE(desk.application("com.openai.codex"));

    EXPECT_EQ(desk.launch(*app), WorkspaceResult::done);
    EXPECT_EQ(Desktop::instance->marker("launched"), "started by GIO");

    // Only the path differs from the app just launched, so the failure shows that launch goes by
    // the entry file and not by the other fields.
    DesktopApp gone = *app;
    gone.path = home.at("apps/applications/missing.desktop");
    EXPECT_EQ(desk.launch(gone), WorkspaceResult::failed);
}

TEST(XdgWorkspace, TheDefaultWorkspaceFindsEntriesUnderXdgDataHome) {
    auto& home = Desktop::instance->home();
    // The suite's XDG_DATA_HOME is home/data; XDG_DATA_DIRS names an empty folder.
    std::string entry = home.write("data/applications/codex-desktop.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Codex\nExec=codex\n");
    XdgWorkspace desk(XdgWorkspace::defaults());
    auto app = desk.application("com.openai.codex");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->id, "codex-desktop.desktop");
    EXPECT_EQ(app->path, entry);
    EXPECT_FALSE(desk.application("com.moonshot.kimichat"));
    // The folder is shared with the other tests, so the entry must go; the same workspace has to
    // notice that too.
    home.remove("data/applications/codex-desktop.desktop");
    EXPECT_FALSE(desk.application("com.openai.codex"));
}

TEST(XdgWorkspace, RunningFollowsTheMappedExecutableOnEveryCall) {
    auto& home = Desktop::instance->home();
    // The Claude command-line tool is not the Claude desktop app.
    home.symlink("proc/200/exe", "/home/u/.local/bin/claude");
    // One workspace serves the whole test while process folders come and go, so an answer kept
    // from an earlier scan would fail here.
    auto desk = workspace();
    EXPECT_FALSE(desk.running("com.anthropic.claudefordesktop"));
    home.symlink("proc/201/exe", "/opt/Claude/claude-desktop");
    EXPECT_TRUE(desk.running("com.anthropic.claudefordesktop"));
    EXPECT_FALSE(desk.running("com.openai.codex"));
    EXPECT_FALSE(desk.running("com.example.unknown"));
    home.remove("proc/201");
    EXPECT_FALSE(desk.running("com.anthropic.claudefordesktop"));
}

TEST(XdgWorkspace, LinksOpenOnlyWithAnAllowedScheme) {
    auto& home = Desktop::instance->home();
    std::string regular = home.write("secret.txt", "not to be opened");
    // file and https are listed on purpose: the file links below must be refused even though the
    // caller allows the scheme.
    const std::set<std::string> schemes = {"codex", "claude", "dsh", "file", "https"};
    struct Case {
        std::string link;
        std::set<std::string> schemes;
    };
    // The first two schemes are not in their sets, file is refused in either letter case, and a
    // bare path or empty text has no scheme. The last three have an allowed scheme but hold a
    // space or a control character.
    const Case refused[] = {
        {"https://example.com", {"codex"}},
        {"javascript:alert(1)", schemes},
        {"file://" + regular, schemes},
        {"FILE://" + regular, schemes},
        {regular, schemes},
        {"", schemes},
        {"codex://threads/a b", schemes},
        {"codex://threads/\x01", schemes},
        {"codex://threads/\x7f", schemes},
    };
    auto desk = workspace();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(desk.openLink(c.link, c.schemes), WorkspaceResult::refused);
    }
    EXPECT_TRUE(Desktop::instance->noMarker("links"));

    // The scheme matches without regard to case, yet the handler receives the link exactly as
    // given, capitals included.
    EXPECT_EQ(desk.openLink("CODEX://threads/0199-ab", {"codex"}), WorkspaceResult::done);
    EXPECT_EQ(Desktop::instance->marker("links"), "CODEX://threads/0199-ab");
    // Allowed, but nothing on this desktop handles it.
    EXPECT_EQ(desk.openLink("dsh://open", {"dsh"}), WorkspaceResult::failed);
}

TEST(XdgWorkspace, RevealRefusesAnythingButADirectory) {
    auto& home = Desktop::instance->home();
    std::string regular = home.write("reveal/notes.txt", "text");
    home.symlink("reveal/link-to-file", regular);
    home.fifo("reveal/fifo");
    // Links are followed before the check. A fifo without a writer would hang a plain blocking
    // open, and "reveal" is a real folder in the home but not an absolute path.
    const std::string refused[] = {
        regular,
        home.at("reveal/link-to-file"),
        home.at("reveal/fifo"),
        home.at("reveal/missing"),
        "reveal",
        "",
    };
    auto desk = workspace();
    for (const auto& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(desk.reveal(path), WorkspaceResult::refused);
    }
    EXPECT_TRUE(Desktop::instance->noMarker("folders"));
}

TEST(XdgWorkspace, RevealAsksFileManager1OnTheBusThenFallsBackToTheFolderHandler) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    auto& home = Desktop::instance->home();
    std::string folder = home.mkdir("reveal/My Project");
    home.symlink("reveal/project-link", folder);
    // GLib allocates the URI, so it is copied and released with g_free. The space becomes %20,
    // which is the form the bus call must carry.
    char* raw = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
    std::string uri(raw);
    g_free(raw);
    EXPECT_NE(uri.find("My%20Project"), std::string::npos);

    auto desk = workspace(bus.address());
    {
        // Nobody owns FileManager1: the folder goes to its default handler (which GIO hands
        // the local path).
        EXPECT_EQ(desk.reveal(folder), WorkspaceResult::done);
        EXPECT_EQ(Desktop::instance->marker("folders"), folder);
    }
    {
        // Declared after the bus and in its own scope, so its connection is closed and its thread
        // joined before the daemon is stopped.
        FileManagerStandIn standIn(bus.address());
        ASSERT_TRUE(standIn.serving());
        // Revealed through the link, while the URI expected below is that of the target: the path
        // is resolved before it is sent.
        EXPECT_EQ(desk.reveal(home.at("reveal/project-link")), WorkspaceResult::done);
        // With a file manager listening, a regular file (or a link to one) still reaches
        // neither it nor the folder handler.
        std::string regular = home.write("reveal/My Project/notes.txt", "text");
        home.symlink("reveal/notes-link", regular);
        EXPECT_EQ(desk.reveal(regular), WorkspaceResult::refused);
        EXPECT_EQ(desk.reveal(home.at("reveal/notes-link")), WorkspaceResult::refused);
        // Exactly one call with one URI, so the two refused paths never reached the file manager.
        EXPECT_EQ(standIn.calls(), (std::vector<std::vector<std::string>>{{uri}}));
        EXPECT_TRUE(Desktop::instance->noMarker("folders"));
    }
}

}  // namespace
}  // namespace korvane
