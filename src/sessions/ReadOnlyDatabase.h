#pragma once
// One SQL statement against an agent's own SQLite database, never writing to it: every call
// opens its own read-only connection (100 ms busy timeout) and closes it before returning.
// The database, and any -journal, -wal or -shm beside it, must be regular files (else
// `unavailable`, before SQLite opens anything); a WAL database without a -wal file is opened
// immutable, so a read creates nothing in the agent's folder. Every failure becomes a
// MonitorFailure. Called only from the thread that runs the monitor.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/Expected.h"
#include "core/MonitorFailure.h"

namespace korvane {

class ReadOnlyDatabase {
  public:
    // A column's text is cut to this many bytes (at a whole UTF-8 sequence): more than any
    // preview, path, id or number the readers take from it.
    static constexpr size_t kMaxColumnBytes = 65536;

    // One row: column name to the column's text (at most kMaxColumnBytes of it); NULL columns
    // are left out, and of two columns with one name the later wins.
    using Row = std::map<std::string, std::string>;

    explicit ReadOnlyDatabase(std::string path) : m_path(std::move(path)) {}
    const std::string& path() const { return m_path; }

    Expected<std::vector<Row>, MonitorFailure> query(const std::string& sql) const;

    // One row as `forEachRow` hands it on, valid only during the call.
    class RowTexts {
      public:
        // The text of the row's column of that name (the later of two with one name that
        // is not NULL), or null: what `column` gives for the same row of `query`.
        const std::string* column(std::string_view name) const;

      private:
        friend class ReadOnlyDatabase;
        std::vector<std::string> m_names;
        std::vector<std::string> m_texts;
        std::vector<bool> m_present;
    };
    // Runs the statement and hands each row to `row` as it arrives, with no map per row.
    // A failure part way comes after the rows before it were handed on.
    Expected<size_t, MonitorFailure> forEachRow(
        const std::string& sql, const std::function<void(const RowTexts&)>& row) const;

    // The text of a column of a row, or null when the row has none (NULL in the database).
    static const std::string* column(const Row& row, const char* name) {
        auto it = row.find(name);
        return it == row.end() ? nullptr : &it->second;
    }

    // The column's text, or "" when the row has none.
    static std::string columnOr(const Row& row, const char* name) {
        const std::string* value = column(row, name);
        return value ? *value : std::string();
    }

    // The failure for an SQLite primary result code.
    static MonitorFailure failureFor(int resultCode);

  private:
    std::string m_path;
};

}  // namespace korvane
