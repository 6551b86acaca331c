/*
 * Folds the lines of a session log into one record. `read` checks that the opened file is the
 * stamped one, chooses where to start (the cursor, the tail window or the beginning) and hands the
 * bytes to `parseInto`, which sends each object to the Codex or the Claude Code rules by the
 * record's source. The rules change the record in line order, so a later line overrides an earlier
 * one. They set details through a `RecordBuilder`, which delays the preview until the pass ends.
 * From the bytes consumed `read` then derives the cursor for the next call.
 */
#include "sessions/readers/LogEvents.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/JsonSimd.h"
#include "core/Text.h"
#include "platform/Files.h"
#include "sessions/JsonLines.h"

namespace korvane {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// Details are written often (every assistant message) but read only at the end, so the
// preview of the last raw text is made once, when the pass is finished.
class RecordBuilder {
  public:
    explicit RecordBuilder(AgentEvent& event) : event(event) {}
    // A copy would refer to the same record and carry the same pending text, so its destructor
    // could write an old detail over a newer one.
    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;
    // Lets `codex` and `claude` do without a call to `finish`: the preview reaches the record when
    // their builder goes out of scope. After an explicit `finish` nothing is pending and this does
    // nothing.
    ~RecordBuilder() { finish(); }

    // Drops the pending raw text too; otherwise `finish` would later put that older text over the
    // fixed one.
    void setDetail(std::string_view fixed) {
        m_pending = false;
        event.detail.assign(fixed);
    }
    // Copies the text, because the view may point into a parsed line that is gone by the time
    // `finish` runs.
    void setDetailPreview(std::string_view raw) {
        m_pending = true;
        m_raw.assign(raw);
    }
    void finish() {
        if (!m_pending) return;
        m_pending = false;
        event.detail = preview(m_raw);
    }

    AgentEvent& event;

  private:
    bool m_pending = false;
    std::string m_raw;
};

bool stringIs(object o, std::string_view key, std::string_view text) {
    auto value = stringAt(o, key);
    return value && *value == text;
}
// The array at `key` when every element of it is an object.
std::optional<simdjson::dom::array> objectsAt(object o, std::string_view key) {
    auto value = member(o, key);
    simdjson::dom::array list;
    if (!value || value->get_array().get(list) != simdjson::SUCCESS) return std::nullopt;
    // One element of another type rejects the whole array, so callers may dereference `jsonObject`
    // of each element without a check. An empty array passes.
    for (element item : list)
        if (item.type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
    return list;
}

bool isFinished(Phase phase) {
    return phase == Phase::done || phase == Phase::failed || phase == Phase::interrupted;
}

// The context and the quota are updated independently: a payload that lacks one leaves the value
// the record already has for it.
void applyTokenCount(AgentEvent& event, object payload, std::optional<std::string_view> timestamp) {
    if (auto info = objectAt(payload, "info")) {
        auto last = objectAt(*info, "last_token_usage");
        auto used = last ? integerAt(*last, "total_tokens") : std::nullopt;
        if (auto context = checkedContextUsage(used, integerAt(*info, "model_context_window")))
            event.context = context;
    }
    auto limits = objectAt(payload, "rate_limits");
    // A missing `limit_id` counts as "codex". Numbers of any other limit are ignored, so they
    // cannot replace the quota shown.
    if (!limits || stringAt(*limits, "limit_id").value_or("codex") != "codex") return;
    std::vector<WindowLimit> windows;
    for (std::string_view key : {"primary", "secondary"}) {
        auto window = objectAt(*limits, key);
        if (!window) continue;
        auto minutes = integerAt(*window, "window_minutes");
        auto used = numberAt(*window, "used_percent");
        auto reset = numberAt(*window, "resets_at");
        // A window that breaks a range is dropped alone, the other one still counts. 0 and 100
        // percent both pass. The reset time is in seconds and must stay below 1e11, so a value in
        // milliseconds such as 1700000000000 is refused.
        if (minutes && *minutes > 0 && used && *used >= 0 && *used <= 100 && reset && *reset > 0 &&
            *reset < 1e11)
            windows.push_back(WindowLimit{*minutes, *used, dateFromUnix(*reset)});
    }
    // Without a valid window the earlier quota stays together with its date; the two are replaced
    // only as a pair.
    if (windows.empty()) return;
    event.quota = std::move(windows);
    event.quotaDate = timestamp ? parseIso8601(*timestamp) : std::nullopt;
}

void applyItem(RecordBuilder& b, object payload, std::string_view turn) {
    AgentEvent& event = b.event;
    // An item can be the first sign of a turn, as when the read began after the line that started
    // it. It then sets the turn running and supplies its id.
    if (event.phase == Phase::idle) {
        event.phase = Phase::running;
        event.turn.assign(turn);
    } else if (isFinished(event.phase)) {
        // A late item of an ended turn must not replace the detail its ending left. Only a new
        // start event, or a request to the user, moves the phase on.
        return;
    }
    auto item = objectAt(payload, "item");
    auto type = item ? stringAt(*item, "type") : std::nullopt;
    if (!type) return;
    if (*type == "CommandExecution") {
        b.setDetail("Терминал");
    } else if (*type == "FileChange") {
        b.setDetail("Изменение файлов");
    } else if (*type == "McpToolCall") {
        b.setDetailPreview(stringAt(*item, "tool").value_or("MCP"));
    } else if (*type == "WebSearch") {
        b.setDetail("Поиск в интернете");
    } else if (*type == "AgentMessage") {
        // Only the first content element is used. An empty list or a first element without text
        // clears the detail, while content that is no list of objects leaves it as it was.
        if (auto content = objectsAt(*item, "content")) {
            element first;
            std::optional<std::string_view> text;
            if (content->at(0).get(first) == simdjson::SUCCESS)
                text = stringAt(*jsonObject(first), "text");
            if (text)
                b.setDetailPreview(*text);
            else
                b.setDetail("");
        }
    }
}

void applyCodex(RecordBuilder& b, object payload, std::optional<std::string_view> timestamp) {
    auto type = stringAt(payload, "type");
    if (!type) return;
    AgentEvent& event = b.event;
    std::string_view turn = stringAt(payload, "turn_id").value_or("");
    const std::string_view t = *type;
    if (t == "task_started" || t == "turn_started") {
        event.turn.assign(turn);
        event.phase = Phase::running;
        b.setDetail("");
    } else if (t == "task_complete" || t == "turn_complete" || t == "turn_aborted" ||
               t == "turn_failed") {
        // An ending of another turn than the one shown changes nothing.
        if (!turn.empty() && !event.turn.empty() && event.turn != turn) return;
        // An ending without a turn id is accepted for whatever turn is shown and keeps that turn's
        // id.
        if (!turn.empty()) event.turn.assign(turn);
        event.phase = t == "turn_aborted"  ? Phase::interrupted
                      : t == "turn_failed" ? Phase::failed
                                           : Phase::done;
        if (auto message = stringAt(payload, "last_agent_message"))
            b.setDetailPreview(*message);
        else
            b.setDetail("");
    } else if (t == "item_started" || t == "item_completed") {
        applyItem(b, payload, turn);
    } else if (t == "request_user_input" || t == "exec_approval_request" ||
               t == "apply_patch_approval_request") {
        event.phase = Phase::waiting;
        b.setDetail("Откройте запрос в Codex");
    } else if (t == "token_count") {
        // Phase, turn and detail stay untouched, so a count that arrives after the turn's ending
        // still updates the usage without reviving the turn.
        applyTokenCount(event, payload, timestamp);
    }
}

// The context is the sum of the four counters: input 10, cache read 2000, cache creation 300 and
// output 50 give 2360. The record gets no window size here.
void applyUsage(AgentEvent& event, object usage) {
    int64_t sum = 0;
    bool any = false;
    for (std::string_view key : {"input_tokens", "cache_read_input_tokens",
                                 "cache_creation_input_tokens", "output_tokens"}) {
        auto value = integerAt(usage, key);
        // An absent or out-of-range counter is left out, the others still count.
        if (!value || *value < 0 || *value > kMaxTokens) continue;
        sum += *value;  // at most 4e9: no overflow
        any = true;
    }
    // Without a single valid counter the earlier context stays. A sum above the limit, in
    // contrast, clears it, since the old value no longer holds.
    if (!any) return;
    if (sum <= kMaxTokens)
        event.context = ContextUsage{sum, std::nullopt};
    else
        event.context.reset();
}

// The members of a Claude Code record the rules read, picked out in one pass over it (a
// record carries a dozen members, most rules look for absent ones). The first of duplicate
// keys counts, as with a lookup by key.
struct ClaudeRecord {
    // The stored elements refer to the parsed line and are valid only as long as that line's
    // document is.
    explicit ClaudeRecord(object record) {
        for (simdjson::dom::key_value_pair field : record) {
            std::optional<element>* slot = slotFor(field.key);
            if (slot && !*slot) *slot = field.value;
        }
    }

    std::optional<element> sidechain, cwd, branch, type, message, customTitle, promptId, uuid,
        subtype, apiError;

  private:
    // Choosing by length first spares most keys any comparison. A new key must stand under the
    // case equal to its length ("cwd" under 3), or it is never matched. The pointer returned leads
    // to a member of this object.
    std::optional<element>* slotFor(std::string_view key) {
        switch (key.size()) {
            case 3:
                return key == "cwd" ? &cwd : nullptr;
            case 4:
                return key == "type" ? &type : key == "uuid" ? &uuid : nullptr;
            case 7:
                return key == "message" ? &message : key == "subtype" ? &subtype : nullptr;
            case 8:
                return key == "promptId" ? &promptId : nullptr;
            case 9:
                return key == "gitBranch" ? &branch : nullptr;
            case 11:
                return key == "isSidechain"   ? &sidechain
                       : key == "customTitle" ? &customTitle
                                              : nullptr;
            case 17:
                return key == "isApiErrorMessage" ? &apiError : nullptr;
            default:
                return nullptr;
        }
    }
};

std::optional<std::string_view> asString(const std::optional<element>& value) {
    return value ? jsonString(*value) : std::nullopt;
}
bool asTrue(const std::optional<element>& value) {
    return value && jsonBool(*value) == true;
}

void applyAssistant(RecordBuilder& b, const ClaudeRecord& record, object message) {
    AgentEvent& event = b.event;
    if (auto model = stringAt(message, "model")) event.model.assign(*model);
    if (auto usage = objectAt(message, "usage")) applyUsage(event, *usage);
    if (auto blocks = objectsAt(message, "content")) {
        bool endTurn = stringIs(message, "stop_reason", "end_turn");
        // Blocks are applied in order, so the last text or tool call decides phase and detail: a
        // text followed by the tool call "Bash" ends as running with the detail "Bash". Blocks of
        // other types change nothing.
        for (element block : *blocks) {
            object o = *jsonObject(block);
            if (stringIs(o, "type", "text")) {
                if (auto text = stringAt(o, "text"))
                    b.setDetailPreview(*text);
                else
                    b.setDetail("");
                event.phase = endTurn ? Phase::done : Phase::running;
            } else if (stringIs(o, "type", "tool_use")) {
                auto name = stringAt(o, "name");
                if (name)
                    b.setDetailPreview(*name);
                else
                    b.setDetail("");
                // These two tools hold the session until the user answers, so they count as
                // waiting; a call without a name counts as running.
                event.phase = name && (*name == "AskUserQuestion" || *name == "ExitPlanMode")
                                  ? Phase::waiting
                                  : Phase::running;
            }
        }
    }
    // Must come after the blocks, whose text would otherwise set the phase to done or running. The
    // detail keeps the message's text.
    if (asTrue(record.apiError)) event.phase = Phase::failed;
}

void applyClaude(RecordBuilder& b, object line) {
    const ClaudeRecord record(line);
    // Leaves before anything is applied, so the folder, branch, usage and phase of a side chain
    // never reach the session's record.
    if (asTrue(record.sidechain)) return;
    AgentEvent& event = b.event;
    // Folder and branch are taken from a record of any type, even one without a type, so they
    // follow the session when it changes them.
    if (auto cwd = asString(record.cwd)) event.project.assign(*cwd);
    if (auto branch = asString(record.branch)) event.branch.assign(*branch);
    auto type = asString(record.type);
    if (!type) return;
    auto message = record.message ? jsonObject(*record.message) : std::nullopt;
    if (*type == "custom-title") {
        if (auto title = asString(record.customTitle)) event.title = preview(*title);
    } else if (*type == "user") {
        // Only content that is a plain string is a prompt. A user record with a list as its
        // content sets the session running but keeps its title and turn.
        auto prompt = message ? stringAt(*message, "content") : std::nullopt;
        if (prompt) {
            // The first prompt seen becomes the title only while there is none, so a custom title
            // is not overwritten by later prompts.
            if (event.title.empty()) event.title = preview(*prompt);
            auto id = asString(record.promptId);
            if (!id) id = asString(record.uuid);
            event.turn.assign(id.value_or(""));
        }
        event.phase = Phase::running;
        b.setDetail("");
    } else if (*type == "assistant") {
        if (message) applyAssistant(b, record, *message);
    } else if (*type == "system") {
        // Ends a running turn only: a session that is waiting, failed or interrupted keeps that
        // phase.
        if (asString(record.subtype) == std::optional<std::string_view>("turn_duration") &&
            event.phase == Phase::running)
            event.phase = Phase::done;
    }
}

LogEvents::Parsed parseInto(JsonLines& lines, std::string_view bytes, AgentEvent& into,
                            Padding padding = Padding::absent) {
    LogEvents::Parsed parsed;
    // Everything up to the last line feed counts as consumed, whether or not its lines held
    // objects. For `{"a":1}`, a line feed and then `{"b` the end is 8, so the unfinished line is
    // read again next time. Without any line feed the end starts at 0.
    size_t lastFeed = bytes.rfind('\n');
    parsed.end = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
    const bool codex = into.source == sources::kCodex;
    RecordBuilder builder(into);
    lines.forEachObject(
        bytes,
        [&](object line, size_t end) {
            // Only a final line without a line feed can lie past the last one.
            parsed.end = std::max(parsed.end, end);
            // Set before the Codex filter, so a line of a type the rules ignore still counts as
            // activity; `read` dates the record by it.
            parsed.hasRecord = true;
            if (!codex) {
                applyClaude(builder, line);
                return;
            }
            if (!stringIs(line, "type", "event_msg")) return;
            auto payload = objectAt(line, "payload");
            if (!payload) return;
            applyCodex(builder, *payload, stringAt(line, "timestamp"));
        },
        padding);
    builder.finish();
    return parsed;
}

using ReadResult = Expected<std::optional<LogEvents::Result>, MonitorFailure>;

}  // namespace

LogEvents::Parsed LogEvents::parse(std::string_view bytes, AgentEvent& into) {
    JsonLines lines;
    // Nothing is known about the memory behind the caller's bytes, so the padding is left at its
    // default, absent.
    return parseInto(lines, bytes, into);
}

void LogEvents::codex(object payload, std::optional<std::string_view> timestamp, AgentEvent& into) {
    RecordBuilder builder(into);
    applyCodex(builder, payload, timestamp);
}

void LogEvents::claude(object record, AgentEvent& into) {
    RecordBuilder builder(into);
    applyClaude(builder, record);
}

ReadResult LogEvents::read(const std::string& path, const AgentEvent& seed, const FileStamp& stamp,
                           const AgentEvent* previous, const Cursor* cursor, Scratch* scratch) {
    struct stat st {};
    Fd fd = openRegularFile(path, Links::refuse, &st);
    if (!fd) {
        // Gone, or no longer a regular file (a link, a FIFO): nothing to read, not a failure.
        if (!FileStamp::of(path)) return std::optional<Result>();
        return fail(MonitorFailure::unavailable);
    }
    // The inode comes from the opened descriptor, so a file swapped in between the stamp and the
    // opening is noticed. All later reads use this same descriptor.
    if (static_cast<uint64_t>(st.st_ino) != stamp.inode) return fail(MonitorFailure::unavailable);

    const uint64_t size = stamp.size;
    // The `min` keeps the subtraction from wrapping: a log of 1000 bytes gives 0, one of 600000
    // bytes gives 75712.
    const uint64_t tailStart = size - std::min(size, kTailWindow);
    AgentEvent working = seed;
    uint64_t start = 0;
    bool resumed = false;

    // Resuming needs a cursor with bytes before it to confirm, inside the stamped length and not
    // before the tail window, so no more than 512 KiB is read. The marker must have the length its
    // offset implies: 64 bytes for offset 1000, 20 for offset 20.
    if (previous && cursor && cursor->offset != 0 && cursor->offset <= size &&
        cursor->offset >= tailStart &&
        cursor->marker.size() == std::min<uint64_t>(cursor->offset, kMarkerLength)) {
        auto bytes =
            readAt(fd.get(), cursor->offset - cursor->marker.size(), cursor->marker.size());
        if (!bytes) return fail(MonitorFailure::unavailable);
        // A different marker means other content and is no failure: the read goes on afresh from
        // the seed. When it matches, the previous record is taken whole and the seed is not used.
        if (*bytes == cursor->marker) {
            working = *previous;
            start = cursor->offset;
            resumed = true;
        }
    }

    Scratch own;
    Scratch& use = scratch ? *scratch : own;
    // simdjson may read past the end of its input, so the buffer has to keep this many bytes
    // behind the data before `Padding::present` may be claimed.
    constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;
    if (!resumed && size > kTailWindow) {
        start = tailStart;
        if (seed.source == sources::kClaudeCode) {
            // The head goes before the tail so that newer lines win. The two can overlap: at
            // 530000 bytes the tail starts at 5712, and lines of the head are applied twice. That
            // does no harm because the rules set values and never add to earlier ones.
            auto got = readAtInto(fd.get(), 0, kHeadWindow, use.buffer, kPadding);
            if (!got) return fail(MonitorFailure::unavailable);
            if (*got)
                parseInto(use.lines, std::string_view(use.buffer.data(), *got), working,
                          Padding::present);
            // The head names the session; what it was doing then is long over.
            working.phase = Phase::idle;
            working.detail.clear();
        }
    }

    const uint64_t count = size - start;
    // Overwrites the head in the shared buffer, which is possible because it has been parsed and
    // the record holds copies of its texts.
    auto got = readAtInto(fd.get(), start, count, use.buffer, kPadding);
    if (!got || *got != count) return fail(MonitorFailure::unavailable);
    const std::string_view data(use.buffer.data(), count);

    Parsed parsed = parseInto(use.lines, data, working, Padding::present);
    // After a resume the date moves only when an object was added; a blank or unfinished line is
    // no activity. A fresh read takes the stamp's date in any case.
    if (!resumed || parsed.hasRecord) working.date = stamp.date;

    Cursor next;
    next.offset = start + parsed.end;
    const size_t markerLength = std::min<uint64_t>(next.offset, kMarkerLength);
    // The marker may reach back before the bytes just read. With a start of 1000 and 30 bytes
    // consumed the offset is 1030, and its 64 bytes begin at 966, so they are read from the file
    // again.
    if (parsed.end >= markerLength) {
        next.marker = data.substr(parsed.end - markerLength, markerLength);
    } else {
        auto marker = readAt(fd.get(), next.offset - markerLength, markerLength);
        if (!marker || marker->size() != markerLength) return fail(MonitorFailure::unavailable);
        next.marker = std::move(*marker);
    }
    return std::optional<Result>(Result{std::move(working), std::move(next)});
}

}  // namespace korvane
