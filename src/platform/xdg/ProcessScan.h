#pragma once
// The executable names of the user's running processes, from a scan of /proc: for each
// process owned by the given user, the basename of its /proc/PID/exe link, or, when that
// cannot be read, of the first word of its cmdline, or else its comm. The proc folder is a
// parameter so tests give a fixture tree. Stateless; any thread.

#include <sys/types.h>

#include <set>
#include <string>

namespace korvane {

struct ProcessScan {
    std::string procRoot = "/proc";
    uid_t uid = 0;

    // Sorted, without duplicates; empty when the folder cannot be listed.
    std::set<std::string> executables() const;
};

}  // namespace korvane
