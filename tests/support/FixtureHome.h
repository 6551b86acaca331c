#pragma once
// A temporary home folder for tests: files of exact content, sizes and modification times,
// SQLite databases from SQL text, symbolic links and FIFOs. The folder is removed when the
// fixture goes away, unless the running test failed (then its path is printed and it stays).
// Later test suites extend it with builders of their own agents' data.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Date.h"

namespace korvane::testing {

class FixtureHome {
  public:
    FixtureHome();
    // Builds into an existing folder (the sample home generator), which is never removed.
    explicit FixtureHome(std::string existingFolder);
    ~FixtureHome();
    FixtureHome(const FixtureHome&) = delete;
    FixtureHome& operator=(const FixtureHome&) = delete;

    // The absolute home folder (resolved, no trailing "/").
    const std::string& path() const { return m_path; }
    // Absolute path of a path relative to the home folder.
    std::string at(std::string_view relative) const;

    // Writes a file (parents created) and returns its absolute path.
    std::string write(std::string_view relative, std::string_view bytes);
    std::string append(std::string_view relative, std::string_view bytes);
    // A file of exactly `size` bytes of `fill`.
    std::string writeSized(std::string_view relative, size_t size, char fill = 'x');
    std::string mkdir(std::string_view relative);
    // Sets the modification (and access) time.
    void setModified(std::string_view relative, Date date);
    // A symbolic link at `relative` pointing at `target` (taken as is).
    std::string symlink(std::string_view relative, std::string_view target);
    std::string fifo(std::string_view relative);
    void remove(std::string_view relative);
    // Creates (or extends) a SQLite database by running the SQL text; fails the test on error.
    std::string sqlite(std::string_view relative, std::string_view sql);

    std::string read(std::string_view relative) const;

  private:
    std::string m_path;
    bool m_owned = true;
};

// Sets an environment variable for a scope and restores the old value after it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};

}  // namespace korvane::testing
