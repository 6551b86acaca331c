#pragma once
// The agents' desktop applications on Linux: the one table from the bundle identifiers the
// system uses to the desktop ids their entries may have and the executable names their
// processes run under, and the lookup of an entry in the XDG data folders. An entry is found
// under `<folder>/applications/`, a file in a subfolder having the id "sub-name.desktop"; the
// first folder holding an id decides, and an entry marked Hidden there hides the id.
// Immutable after construction; lookups read the disk each time. Any thread.

#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"

namespace korvane {

struct DesktopBundle {
    std::string bundle;
    std::vector<std::string> desktopIds;   // most specific first
    std::vector<std::string> executables;  // basenames of the app's processes
};

// Every bundle identifier of the system, sorted by identifier.
const std::vector<DesktopBundle>& desktopBundleTable();
// The row of a bundle identifier; null when it is not in the table.
const DesktopBundle* desktopBundle(const std::string& bundle);

class DesktopEntries {
  public:
    // `folders`: the data folders, most important first (`paths::dataSearchFolders`).
    explicit DesktopEntries(std::vector<std::string> folders);

    // The entry file of a desktop id in the first folder that has one; nothing when none has.
    std::optional<std::string> find(const std::string& desktopId) const;
    // The first of the bundle's desktop ids whose entry is an application that parses.
    std::optional<DesktopApp> application(const std::string& bundle) const;
    // Reads one entry file: Type must be Application and Hidden not true.
    static std::optional<DesktopApp> parse(const std::string& desktopId, const std::string& path);

  private:
    std::vector<std::string> m_folders;
};

}  // namespace korvane
