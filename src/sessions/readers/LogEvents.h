#pragma once
// Reads the JSON-lines session logs of Codex (rollout logs, source "Codex") and Claude Code
// (project logs, source "Claude Code") into one session record each. A log only grows while
// its session runs, so it is never read whole: a fresh read takes its last 512 KiB (and the
// first 48 KiB of a larger Claude Code log, where title and project stand); a later read
// resumes at the cursor just after the last complete line it consumed, once the up to 64
// bytes before the cursor are confirmed byte for byte.
//
// Stateless: the caller (the local monitor's per-file session cache) owns the cursor and the
// previous record between reads. Readers never write to the log. Any thread; calls share
// nothing.

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/AgentEvent.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "platform/FileStamp.h"
#include "sessions/JsonLines.h"

namespace korvane {

class LogEvents {
  public:
    // The resume point of one log: the bytes consumed so far (always just after a complete
    // line, or 0) and the bytes right before that offset. A cursor is valid only for the
    // content it was taken from, which the marker confirms.
    struct Cursor {
        uint64_t offset = 0;
        std::string marker;  // the last 64 bytes before `offset`, or all of them below 64
        bool operator==(const Cursor&) const = default;
    };

    struct Result {
        AgentEvent event;
        Cursor cursor;
        bool operator==(const Result&) const = default;
    };

    // What `parse` consumed: `end` leading bytes, and whether any line was a JSON object.
    struct Parsed {
        size_t end = 0;
        bool hasRecord = false;
        bool operator==(const Parsed&) const = default;
    };

    // What one thread reuses from read to read: the padded read buffer and the line parser.
    struct Scratch {
        std::string buffer;
        JsonLines lines;
    };

    static constexpr uint64_t kTailWindow = 524288;
    static constexpr uint64_t kHeadWindow = 49152;
    static constexpr size_t kMarkerLength = 64;

    // Reads the log at `path` (a resolved path; a symbolic link there is not followed). The
    // stamp, just taken by the caller, fixes the log's length: bytes appended after it are
    // left for the next read. `previous` and `cursor` (null when none) are the last result
    // for this file; the read resumes from them only when the cursor's marker still matches,
    // and otherwise starts afresh from `seed`.
    //
    // No value (and no failure) when the path is no longer a regular file: the log vanished
    // or was replaced by something else since the stamp. `unavailable` when the file cannot
    // be opened or read, is another file than the stamp's (other inode), or yields fewer
    // bytes than the stamp promises (it shrank); the caller then keeps its old entry.
    //
    // `scratch` (null: buffers of its own) is the calling thread's.
    static Expected<std::optional<Result>, MonitorFailure> read(
        const std::string& path, const AgentEvent& seed, const FileStamp& stamp,
        const AgentEvent* previous, const Cursor* cursor, Scratch* scratch = nullptr);

    // Applies every complete JSON-object line of `bytes` to the record: Codex event lines
    // when the record's source is "Codex", Claude Code records for every other source. A
    // final line without a line feed counts only when it is a complete JSON object.
    static Parsed parse(std::string_view bytes, AgentEvent& into);

    // One Codex event payload (the "payload" object of an "event_msg" line) with the line's
    // "timestamp" text, if any.
    static void codex(simdjson::dom::object payload, std::optional<std::string_view> timestamp,
                      AgentEvent& into);
    // One Claude Code project log record.
    static void claude(simdjson::dom::object record, AgentEvent& into);
};

}  // namespace korvane
