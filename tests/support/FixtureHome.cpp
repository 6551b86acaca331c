/*
 * Creates real files, links, pipes and databases under one root folder, so that tests run against
 * the actual file system. A fixture either makes its own temporary root, which its destructor
 * deletes, or works in a given folder and leaves it in place. The builders resolve a relative path
 * with at(), and those that make something return the absolute path. A failed write, link or SQL
 * statement is reported as a gtest expectation, so the test runs on after it. ScopedEnv stands
 * apart and swaps one environment variable for the length of a scope.
 */
#include "support/FixtureHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace korvane::testing {
namespace {
void ensureParent(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
}
}  // namespace

FixtureHome::FixtureHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-test-XXXXXX";
    // mkdtemp writes the real name over the six X characters, so it needs a mutable buffer. On
    // failure m_path stays empty, which the destructor takes as nothing to delete.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot create a temporary home";
        return;
    }
    // Resolved, so that a TMPDIR reached through a link still gives paths equal to those a reader
    // gets by resolving them.
    m_path = fs::canonical(pattern).string();
}

FixtureHome::FixtureHome(std::string existingFolder) : m_owned(false) {
    fs::create_directories(existingFolder);
    m_path = fs::canonical(existingFolder).string();
}

FixtureHome::~FixtureHome() {
    if (m_path.empty() || !m_owned) return;
    // Outside a running test there is no test info, and the folder is removed as after a pass.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info && info->result()->Failed()) {
        std::fprintf(stderr, "kept the fixture home of the failed test: %s\n", m_path.c_str());
        return;
    }
    std::error_code ignored;
    // Gives the owner access to the root again in case a test took it away, since remove_all could
    // not list the folder without it.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(m_path, ignored);
}

std::string FixtureHome::at(std::string_view relative) const {
    return relative.empty() ? m_path : paths::join(m_path, relative);
}

std::string FixtureHome::write(std::string_view relative, std::string_view bytes) {
    std::string path = at(relative);
    ensureParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
    return path;
}

std::string FixtureHome::append(std::string_view relative, std::string_view bytes) {
    std::string path = at(relative);
    ensureParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot append to " << path;
    return path;
}

std::string FixtureHome::writeSized(std::string_view relative, size_t size, char fill) {
    return write(relative, std::string(size, fill));
}

std::string FixtureHome::mkdir(std::string_view relative) {
    std::string path = at(relative);
    fs::create_directories(path);
    return path;
}

void FixtureHome::setModified(std::string_view relative, Date date) {
    double unix = unixFromDate(date);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unix);
    // The fraction of the second becomes nanoseconds: 1.5 gives 1 s and 500000000 ns.
    times[0].tv_nsec = times[1].tv_nsec =
        static_cast<long>((unix - static_cast<double>(static_cast<time_t>(unix))) * 1e9);
    // With NOFOLLOW a link gets the time itself, not its target.
    EXPECT_EQ(utimensat(AT_FDCWD, at(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string FixtureHome::symlink(std::string_view relative, std::string_view target) {
    std::string path = at(relative);
    ensureParent(path);
    EXPECT_EQ(::symlink(std::string(target).c_str(), path.c_str()), 0) << path;
    return path;
}

std::string FixtureHome::fifo(std::string_view relative) {
    std::string path = at(relative);
    ensureParent(path);
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

void FixtureHome::remove(std::string_view relative) {
    std::error_code ignored;
    // Deletes a link and not what it points at; a missing path is no error.
    fs::remove_all(at(relative), ignored);
}

std::string FixtureHome::sqlite(std::string_view relative, std::string_view sql) {
    std::string path = at(relative);
    ensureParent(path);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
    char* error = nullptr;
    // Runs the statements in order and stops at the first that fails; those before it stay applied
    // unless the text opened a transaction.
    int rc = sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
    sqlite3_close(db);
    return path;
}

std::string FixtureHome::read(std::string_view relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    // Copied at once, since the setenv below may invalidate the pointer from getenv. m_had keeps
    // an unset variable apart from an empty one.
    if (old) m_old = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

}  // namespace korvane::testing
