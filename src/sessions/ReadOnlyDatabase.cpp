#include "sessions/ReadOnlyDatabase.h"

#include <sqlite3.h>

#include <memory>

#include "core/Text.h"

namespace korvane {
namespace {
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
}  // namespace

MonitorFailure ReadOnlyDatabase::failureFor(int code) {
    int primary = code & 0xff;
    switch (primary) {
        case SQLITE_ERROR:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
        case SQLITE_NOTADB:
            return MonitorFailure::unsupported;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return MonitorFailure::busy;
        default:
            return MonitorFailure::unavailable;
    }
}

Expected<std::vector<ReadOnlyDatabase::Row>, MonitorFailure> ReadOnlyDatabase::query(
    const std::string& sql) const {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, CloseDatabase> db(raw);
    if (rc != SQLITE_OK) return fail(failureFor(rc));
    sqlite3_busy_timeout(db.get(), 100);

    sqlite3_stmt* rawStatement = nullptr;
    rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawStatement, nullptr);
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
    if (rc != SQLITE_OK) return fail(failureFor(rc));
    // An empty or comment-only text compiles to no statement: no rows.
    if (!statement) return std::vector<Row>{};

    std::vector<Row> rows;
    int columns = sqlite3_column_count(statement.get());
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement.get(), i);
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i));
            if (!name || !text) continue;
            int length = sqlite3_column_bytes(statement.get(), i);
            row[name] = repairUtf8(std::string_view(text, static_cast<size_t>(length)));
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return fail(failureFor(rc));
    return rows;
}

}  // namespace korvane
