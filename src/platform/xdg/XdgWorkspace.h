#pragma once
// The Linux workspace: applications from the desktop entries of the XDG data folders
// (`DesktopEntries`), running ones from a /proc scan (`ProcessScan`), launching and links
// through GIO, and a reveal through org.freedesktop.FileManager1.ShowFolders on the session
// bus, falling back to opening the folder's file:// URI with its default handler.
//
// Ownership: the shell owns it. Thread: main thread only; every call is synchronous (the
// D-Bus call waits at most `kRevealTimeoutMs`).

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/xdg/DesktopEntries.h"
#include "platform/xdg/ProcessScan.h"

namespace korvane {

class XdgWorkspace final : public Workspace {
  public:
    static constexpr int kRevealTimeoutMs = 2000;

    struct Options {
        std::vector<std::string> dataFolders;  // `paths::dataSearchFolders`
        std::string procRoot = "/proc";
        uid_t uid = 0;
        std::string busAddress;  // empty: the session bus
    };
    // The process's own data folders, /proc and user, and the session bus.
    static Options defaults();

    explicit XdgWorkspace(Options options);

    std::optional<DesktopApp> application(const std::string& bundle) override;
    bool running(const std::string& bundle) override;
    WorkspaceResult launch(const DesktopApp& app) override;
    WorkspaceResult openLink(const std::string& link,
                             const std::set<std::string>& schemes) override;
    WorkspaceResult reveal(const std::string& path) override;

  private:
    bool showFolder(const std::string& uri);

    Options m_options;
    DesktopEntries m_entries;
};

}  // namespace korvane
