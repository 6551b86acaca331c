#include "sessions/ReadOnlyDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

class ReadOnlyDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = home.sqlite("db.sqlite",
                           "PRAGMA journal_mode=DELETE;"
                           "CREATE TABLE t(a TEXT, b INTEGER, c REAL);"
                           "INSERT INTO t VALUES('x', 1, 2.5), (NULL, 2, NULL);");
    }
    // A second connection that holds an exclusive lock until closed.
    sqlite3* lockExclusively() {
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
    EXPECT_EQ((*rows)[0], (ReadOnlyDatabase::Row{{"a", "x"}, {"b", "1"}, {"c", "2.5"}}));
    EXPECT_EQ((*rows)[1], (ReadOnlyDatabase::Row{{"b", "2"}}));

    auto duplicate = ReadOnlyDatabase(path).query("SELECT 1 AS a, 2 AS a");
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(*duplicate, (std::vector<ReadOnlyDatabase::Row>{{{"a", "2"}}}));

    auto none = ReadOnlyDatabase(path).query("SELECT a FROM t WHERE b > 10");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST_F(ReadOnlyDatabaseTest, FailuresMapToTheirReasons) {
    home.write("text.sqlite", "this is not a database, just some text that is long enough");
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
    auto rows = ReadOnlyDatabase(path).query("SELECT a FROM t");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), MonitorFailure::busy);
    sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(locker);
    EXPECT_TRUE(ReadOnlyDatabase(path).query("SELECT a FROM t"));
}

TEST_F(ReadOnlyDatabaseTest, ALockReleasedWithinTheBusyTimeoutIsWaitedFor) {
    sqlite3* locker = lockExclusively();
    std::thread release([locker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sqlite3_exec(locker, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(locker);
    });
    auto rows = ReadOnlyDatabase(path).query("SELECT a FROM t");
    release.join();
    EXPECT_TRUE(rows);
}

TEST(ReadOnlyDatabase, FailureCodesTable) {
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
    b = a;
    b.lastSuccess = 0;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace korvane
