#include "sessions/ReadOnlyDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "core/Text.h"
#include "platform/Files.h"

namespace korvane {
namespace {
struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// What the checks before the open found.
enum class Layout { rollback, walWithFile, walWithoutFile };

// SQLite opens the database and the files beside it without O_NONBLOCK, so a FIFO or device
// in any of those places would block the read for good: all must be regular files or absent
// (the database itself present). The header says whether the database is in WAL mode.
Expected<Layout, MonitorFailure> inspect(const std::string& path) {
    struct stat st {};
    Fd fd = openRegularFile(path, Links::follow, &st);
    if (!fd) return fail(MonitorFailure::unavailable);
    // SQLite finds the files beside the database by its resolved path.
    auto resolved = resolvePath(path);
    if (!resolved) return fail(MonitorFailure::unavailable);
    bool walFile = false;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        struct stat side {};
        if (::stat((*resolved + suffix).c_str(), &side) != 0) {
            if (errno == ENOENT) continue;
            return fail(MonitorFailure::unavailable);
        }
        if (!S_ISREG(side.st_mode)) return fail(MonitorFailure::unavailable);
        if (std::string_view(suffix) == "-wal") walFile = true;
    }
    auto header = readAt(fd.get(), 0, 100);
    static constexpr std::string_view kMagic("SQLite format 3\0", 16);
    bool wal = header && header->size() == 100 && header->substr(0, 16) == kMagic &&
               ((*header)[18] == 2 || (*header)[19] == 2);
    if (!wal) return Layout::rollback;
    return walFile ? Layout::walWithFile : Layout::walWithoutFile;
}

// A file: URI naming the path, every byte outside the unreserved set percent-encoded.
std::string immutableUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xf];
        }
    }
    return uri + "?immutable=1";
}

// The first `limit` bytes of a column's text, cut back to a whole UTF-8 sequence.
std::string_view bounded(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t cut = limit;
    for (int back = 0;
         back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return text.substr(0, cut);
}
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

const std::string* ReadOnlyDatabase::RowTexts::column(std::string_view name) const {
    for (size_t i = m_names.size(); i-- > 0;)
        if (m_present[i] && m_names[i] == name) return &m_texts[i];
    return nullptr;
}

Expected<std::vector<ReadOnlyDatabase::Row>, MonitorFailure> ReadOnlyDatabase::query(
    const std::string& sql) const {
    std::vector<Row> rows;
    auto streamed = forEachRow(sql, [&](const RowTexts& texts) {
        Row row;
        for (size_t i = 0; i < texts.m_names.size(); ++i)
            if (texts.m_present[i]) row[texts.m_names[i]] = texts.m_texts[i];
        rows.push_back(std::move(row));
    });
    if (!streamed) return fail(streamed.error());
    return rows;
}

Expected<size_t, MonitorFailure> ReadOnlyDatabase::forEachRow(
    const std::string& sql, const std::function<void(const RowTexts&)>& row) const {
    auto layout = inspect(m_path);
    if (!layout) return fail(layout.error());
    // A read-only open of a WAL database makes its -wal and -shm files when they are missing;
    // without a -wal file no writer is active, and an immutable open creates nothing.
    sqlite3* raw = nullptr;
    int rc = *layout == Layout::walWithoutFile
                 ? sqlite3_open_v2(immutableUri(m_path).c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                 : sqlite3_open_v2(m_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, CloseDatabase> db(raw);
    if (rc != SQLITE_OK) return fail(failureFor(rc));
    sqlite3_busy_timeout(db.get(), 100);

    sqlite3_stmt* rawStatement = nullptr;
    rc = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawStatement, nullptr);
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
    if (rc != SQLITE_OK) return fail(failureFor(rc));
    // An empty or comment-only text compiles to no statement: no rows.
    if (!statement) return size_t{0};

    RowTexts texts;
    const int columns = sqlite3_column_count(statement.get());
    texts.m_texts.resize(static_cast<size_t>(columns));
    texts.m_present.resize(static_cast<size_t>(columns));
    std::vector<bool> named(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(statement.get(), i);
        named[static_cast<size_t>(i)] = name != nullptr;
        texts.m_names.emplace_back(name ? name : "");
    }
    size_t count = 0;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            const auto at = static_cast<size_t>(i);
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i));
            texts.m_present[at] = named[at] && text;
            if (!texts.m_present[at]) continue;
            int length = sqlite3_column_bytes(statement.get(), i);
            texts.m_texts[at] = repairUtf8(
                bounded(std::string_view(text, static_cast<size_t>(length)), kMaxColumnBytes));
        }
        row(texts);
        ++count;
    }
    if (rc != SQLITE_DONE) return fail(failureFor(rc));
    return count;
}

}  // namespace korvane
