/*
 * Runs ReadOnlyDatabase against real SQLite files and checks both sides of a query's result: the
 * rows, or the MonitorFailure given as the reason. The fixture builds one small rollback-journal
 * database for its tests, which then change what surrounds it: a second connection holding a lock,
 * a special file in place of the database or beside it, a link in the path. The standalone tests
 * need other databases, one in WAL mode and one with very long text, so they build their own. The
 * last two check the mapping of SQLite codes and the equality of SourceIssue without opening a
 * database.
 */
#include "sessions/ReadOnlyDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/Files.h"

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

class ReadOnlyDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // DELETE mode matters to the lock tests: there an exclusive transaction keeps readers out,
        // while in WAL mode readers would carry on beside it. The second row has NULL in a and c,
        // so a query over it shows how NULL is reported.
        path = home.sqlite("db.sqlite",
                           "PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE t(a TEXT, b INTEGER, c REAL);"
                           "INSERT INTO t VALUES('x', 1, 2.5), (NULL, 2, NULL);");
    }
    // The database made again, with nothing beside it.
    void fresh() {
        // The side files go too, because SQLite looks for them by name: a FIFO left as the journal
        // by one case would still be there when SetUp() opens the database for the next.
        for (const char* name :
             {"db.sqlite", "db.sqlite-journal", "db.sqlite-wal", "db.sqlite-shm"})
            home.remove(name);
        SetUp();
    }
    // A second connection that holds an exclusive lock until closed.
    sqlite3* lockExclusively() {
        // The caller must end the transaction and close the handle. EXPECT is used because the
        // ASSERT macros return without a value, which a function returning a pointer can't do.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        return db;
    }
    FixtureHome home;
    std::string path;
};

TEST_F(ReadOnlyDatabaseTest, RowsMapColumnNamesToTextAndLeaveOutNulls) {
    auto rows = ReadOnlyDatabase(path).query("SELECT a, b, c FROM t ORDER BY b");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    // Numbers arrive as text, so the integer 1 is "1" and the real 2.5 is "2.5".
    EXPECT_EQ((*rows)[0], (ReadOnlyDatabase::Row{{"a", "x"}, {"b", "1"}, {"c", "2.5"}}));
    // A NULL column has no key at all, rather than an empty string, so a caller has to look for
    // the key before using it.
    EXPECT_EQ((*rows)[1], (ReadOnlyDatabase::Row{{"b", "2"}}));

    // With two columns of one name the later value stays: 1 and then 2 under "a" give "2".
    auto duplicate = ReadOnlyDatabase(path).query("SELECT 1 AS a, 2 AS a");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(*duplicate, (std::vector<ReadOnlyDatabase::Row>{{{"a", "2"}}}));

    // No matching row is a success with an empty list, distinct from a failure.
    auto none = ReadOnlyDatabase(path).query("SELECT a FROM t WHERE b > 10");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(ReadOnlyDatabaseTest, FailuresMapToTheirReasons) {
    home.write("text.sqlite", "this is not a database, just some text that is long enough");
    // A missing file is unavailable because a read-only open doesn't create it. An unknown table
    // or column makes SQLite reject the statement, which counts as unsupported, and so does a file
    // that isn't a database. The INSERT is valid SQL, so its refusal comes from the read-only
    // access and counts as unavailable.
    struct Case {
        std::string file;
        std::string sql;
        MonitorFailure expected;
    } cases[] = {
        {home.at("missing.sqlite"), "SELECT 1", MonitorFailure::unavailable},
        {home.at("text.sqlite"), "SELECT * FROM t", MonitorFailure::unsupported},
        {path, "SELECT * FROM missing_table", MonitorFailure::unsupported},
        {path, "SELECT nope FROM t", MonitorFailure::unsupported},
        {path, "INSERT INTO t VALUES('y', 3, 0)", MonitorFailure::unavailable},
    };
    for (const auto& c : cases) {
        auto rows = ReadOnlyDatabase(c.file).query(c.sql);
        ASSERT_FALSE(rows) << c.sql;
        EXPECT_EQ(rows.error(), c.expected) << c.file << ": " << c.sql;
    }
    // The refused write changed nothing.
    auto rows = ReadOnlyDatabase(path).query("SELECT count(*) AS n FROM t");
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].at("n"), "2");
}

TEST_F(ReadOnlyDatabaseTest, ALockHeldPastTheBusyTimeoutIsBusy) {
    sqlite3* locker = lockExclusively();
    // The lock is released further down on this same thread, so the query can only come back by
    // giving up on its own.
    auto rows = ReadOnlyDatabase(path).query("SELECT a FROM t");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), MonitorFailure::busy);
    sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    // The earlier failure leaves nothing behind: the same path can be read as soon as the lock is
    // gone.
    EXPECT_TRUE(ReadOnlyDatabase(path).query("SELECT a FROM t"));
}

TEST_F(ReadOnlyDatabaseTest, ALockReleasedWithinTheBusyTimeoutIsWaitedFor) {
    sqlite3* locker = lockExclusively();
    // The query blocks this thread, so the lock has to be released from another one. The 20 ms
    // must stay below the busy timeout, or the query would give up first.
    std::thread release([locker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
    });
    auto rows = ReadOnlyDatabase(path).query("SELECT a FROM t");
    // Joined before the check, since destroying a thread that is still joinable ends the process.
    release.join();
    EXPECT_TRUE(rows);
}

TEST_F(ReadOnlyDatabaseTest, ANonRegularFileAtOrBesideTheDatabaseIsRefusedBeforeOpening) {
    // SQLite would open each of these without O_NONBLOCK and wait for a writer for good.
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // This pipe has a name that fresh() doesn't remove, so it stays in place for the cases that
    // link to it.
    const std::string fifo = home.fifo("pipe");
    const Case cases[] = {
        {"a FIFO as the database",
         [&] {
             home.remove("db.sqlite");
             home.fifo("db.sqlite");
         }},
        {"a link to a FIFO as the database",
         [&] {
             home.remove("db.sqlite");
             home.symlink("db.sqlite", fifo);
         }},
        {"a FIFO as the journal", [&] { home.fifo("db.sqlite-journal"); }},
        {"a link to a FIFO as the journal", [&] { home.symlink("db.sqlite-journal", fifo); }},
        {"a FIFO as the WAL", [&] { home.fifo("db.sqlite-wal"); }},
        {"a FIFO as the shared memory", [&] { home.fifo("db.sqlite-shm"); }},
        {"a folder as the WAL", [&] { home.mkdir("db.sqlite-wal"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes first, as SetUp() opens the database with SQLite and must not meet the
        // special file of the case before.
        fresh();
        c.arrange();
        auto rows = ReadOnlyDatabase(path).query("SELECT a FROM t");
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error(), MonitorFailure::unavailable);
    }
    // Beside a database reached through a link, the files beside its target count.
    fresh();
    // The FIFO is named after db.sqlite while the query names link.sqlite. Looking for
    // link.sqlite-journal would find nothing, so the link has to be resolved before the side files
    // are checked.
    home.symlink("link.sqlite", path);
    home.fifo("db.sqlite-journal");
    auto rows = ReadOnlyDatabase(home.at("link.sqlite")).query("SELECT a FROM t");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), MonitorFailure::unavailable);
}

TEST(ReadOnlyDatabase, AWalDatabaseWithoutItsWalFileIsReadWithoutCreatingAnything) {
    FixtureHome home;
    // Characters a URI would take for its own: the path must reach SQLite as it is.
    for (const char* folder : {"plain", "odd ?#%& name"}) {
        SCOPED_TRACE(folder);
        const std::string dir = home.mkdir(folder);
        const std::string db = home.sqlite(
            std::string(folder) + "/wal.sqlite",
            "PRAGMA journal_mode=WAL; CREATE TABLE t(a TEXT); INSERT INTO t VALUES('x');");
        // SQLite deletes the WAL when the last connection closes, yet the database header still
        // says WAL. An ordinary open would then make the side files anew, which the two listings
        // below would show.
        ASSERT_EQ(::access((db + "-wal").c_str(), F_OK), -1) << "closed cleanly";
        auto before = listDirectory(dir);
        auto rows = ReadOnlyDatabase(db).query("SELECT a FROM t");
        ASSERT_TRUE(rows);
        EXPECT_EQ(*rows, (std::vector<ReadOnlyDatabase::Row>{{{"a", "x"}}}));
        EXPECT_EQ(listDirectory(dir), before);
        EXPECT_EQ(before, (std::vector<std::string>{"wal.sqlite"}));
    }
    // With a writer's WAL present, its rows are read as before.
    const std::string db = home.at("plain/wal.sqlite");
    // The writer stays open during the query, because closing it would move 'y' into the main file
    // and delete the WAL that this part is about.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO t VALUES('y')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(::access((db + "-wal").c_str(), F_OK), 0);
    auto rows = ReadOnlyDatabase(db).query("SELECT a FROM t ORDER BY a");
    sqlite3_close(writer);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<ReadOnlyDatabase::Row>{{{"a", "x"}}, {{"a", "y"}}}));
}

TEST(ReadOnlyDatabase, ALongTextIsCopiedOnlyAsFarAsTheLimit) {
    FixtureHome home;
    // In the first row hex() turns 4,000,000 zero bytes into 8,000,000 digits, and each '00'
    // becomes 'ab', so the length stays. The second row has kLimit - 1 one-byte characters before
    // 'é', which puts the first byte of 'é' inside the limit and the second outside.
    constexpr size_t kLimit = ReadOnlyDatabase::kMaxColumnBytes;
    // 8 MB of text, and a two-byte character straddling the limit.
    const std::string db =
        home.sqlite("long.sqlite",
                    "CREATE TABLE t(title TEXT);"
                    "INSERT INTO t VALUES(replace(hex(zeroblob(4000000)), '00', 'ab'));"
                    "INSERT INTO t VALUES(substr(replace(hex(zeroblob(40000)),'00','ab'),1," +
                        std::to_string(kLimit - 1) +
                        ") || 'é' || 'tail');"
                        "INSERT INTO t VALUES('short');");
    auto rows = ReadOnlyDatabase(db).query("SELECT title FROM t ORDER BY rowid");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    const std::string& huge = (*rows)[0].at("title");
    EXPECT_EQ(huge.size(), kLimit);
    EXPECT_EQ(huge.substr(0, 6), "ababab");
    // Cut before the character rather than through it: no U+FFFD at the end.
    EXPECT_EQ((*rows)[1].at("title"), huge.substr(0, kLimit - 1));
    EXPECT_EQ((*rows)[2].at("title"), "short");
}

TEST(ReadOnlyDatabase, FailureCodesTable) {
    // SQLITE_BUSY_SNAPSHOT is an extended code, 517, whose low byte is SQLITE_BUSY, 5, so the
    // mapping has to cope with extended codes as well as primary ones.
    struct Case {
        int code;
        MonitorFailure expected;
    } cases[] = {
        {SQLITE_ERROR, MonitorFailure::unsupported},
        {SQLITE_CORRUPT, MonitorFailure::unsupported},
        {SQLITE_FORMAT, MonitorFailure::unsupported},
        {SQLITE_NOTADB, MonitorFailure::unsupported},
        {SQLITE_BUSY, MonitorFailure::busy},
        {SQLITE_LOCKED, MonitorFailure::busy},
        {SQLITE_BUSY_SNAPSHOT, MonitorFailure::busy},
        {SQLITE_CANTOPEN, MonitorFailure::unavailable},
        {SQLITE_IOERR, MonitorFailure::unavailable},
        {SQLITE_PERM, MonitorFailure::unavailable},
        {SQLITE_NOTICE, MonitorFailure::unavailable},
        {SQLITE_READONLY, MonitorFailure::unavailable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadOnlyDatabase::failureFor(c.code), c.expected) << c.code;
}

TEST(SourceIssue, DelayTakesPartInEquality) {
    SourceIssue a{MonitorFailure::busy, std::nullopt, 10, 2};
    SourceIssue b = a;
    EXPECT_EQ(a, b);
    b.delay = 4;
    EXPECT_NE(a, b);
    // Starting from an equal copy again leaves lastSuccess as the only difference in the next
    // check.
    b = a;
    b.lastSuccess = 0;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace korvane
