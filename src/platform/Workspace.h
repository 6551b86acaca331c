#pragma once
// The desktop as the app sees it: the installed and running applications of the agents,
// looked up by the bundle identifiers the system uses; launching one; opening a link; showing
// a folder in the file manager. Links are opened only when their scheme is one the caller
// names (the links the system builds itself), and a reveal only ever shows a directory:
// neither ever opens a regular file.
//
// Ownership: the shell owns the implementation; callers borrow it. Thread: main thread only.

#include <optional>
#include <set>
#include <string>

namespace korvane {

// An installed application: its desktop entry and what the entry says.
struct DesktopApp {
    std::string id;    // the desktop id, e.g. "com.openai.codex.desktop"
    std::string path;  // the entry's file
    std::string name;
    std::string exec;
    std::string icon;  // the entry's Icon=: an absolute file or an icon-theme name; may be empty
    bool noDisplay = false;
    bool operator==(const DesktopApp&) const = default;
};

enum class WorkspaceResult {
    done,
    refused,  // the link's scheme is not allowed, or the path is not a directory
    failed,   // the desktop could not do it
};

class Workspace {
  public:
    virtual ~Workspace() = default;
    // The installed application of a bundle identifier; nothing when none is installed or the
    // identifier is unknown.
    virtual std::optional<DesktopApp> application(const std::string& bundle) = 0;
    // Whether a process of the application of a bundle identifier runs now (looked at anew on
    // every call).
    virtual bool running(const std::string& bundle) = 0;
    virtual WorkspaceResult launch(const DesktopApp& app) = 0;
    // Opens `link` with its default handler when its scheme is in `schemes` (lower case);
    // "file" links are always refused.
    virtual WorkspaceResult openLink(const std::string& link,
                                     const std::set<std::string>& schemes) = 0;
    // Shows the folder at `path` (links resolved) in a file-manager window, selecting nothing;
    // refused unless it is a directory.
    virtual WorkspaceResult reveal(const std::string& path) = 0;
};

}  // namespace korvane
