/*
 * Rebuilds a session's current state by replaying its log, plain or zstd-compressed, over a seed
 * record. A large log is read only at its head, for the header, title and model, and at its tail,
 * for the current turn; both pieces go through parse, parseLines and apply on one object, so what
 * the head set is still there when the tail is replayed. Lines count only after a matching session
 * header, and without one the seed is returned unchanged. Separate JSON metadata is applied last,
 * to fill in an empty title and to update provider, model and context use.
 */
#include "sessions/readers/HarnessLog.h"

#include <sys/stat.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "core/JsonSimd.h"
#include "core/Text.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace korvane {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// The member reached by following `keys` through objects; null when a step is missing.
const Json* pathIn(const Json* root, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        if (!root) return nullptr;
        root = jsonMember(*root, key);
    }
    return root;
}

// The v1 zstd frame magic 28 B5 2F FD and the legacy v0.5–v0.7 magics 25/26/27 B5 2F FD.
size_t findFrameMagic(std::string_view bytes, size_t from) {
    // Searches for the three bytes the magics share and then checks the byte before them. Starting
    // at from + 1 keeps that byte within range and not before `from`: in 00 28 B5 2F FD the tail
    // is found at 2 and the result is 1. A wrong lead byte moves `from` forward, so the loop ends.
    static constexpr std::string_view kTail("\xB5\x2F\xFD", 3);
    while (from < bytes.size()) {
        size_t tail = bytes.find(kTail, from + 1);
        if (tail == std::string_view::npos) return std::string_view::npos;
        auto lead = static_cast<unsigned char>(bytes[tail - 1]);
        if (lead >= 0x25 && lead <= 0x28) return tail - 1;
        from = tail;
    }
    return std::string_view::npos;
}

bool hasZstdExtension(const std::string& path) {
    std::string_view name = lastComponent(path);
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "zstd";
}

// A waiting turn is not finished: later activity can still set it running again.
bool isFinished(Phase phase) {
    return phase == Phase::done || phase == Phase::failed || phase == Phase::interrupted;
}

}  // namespace

void HarnessLog::DCtxDeleter::operator()(ZSTD_DCtx_s* context) const {
    ZSTD_freeDCtx(context);
}

AgentEvent HarnessLog::read(const std::string& path, const AgentEvent& seed,
                            const std::string& home) {
    struct stat st {};
    Fd fd = openRegularFile(path, Links::refuse, &st);
    if (!fd) return seed;
    HarnessLog log(seed);
    const Compression compression = hasZstdExtension(path) ? Compression::zstd : Compression::none;
    const auto size = static_cast<uint64_t>(st.st_size);

    // The header stands at the start of the log, which the tail window of a larger file no longer
    // covers, so the head is parsed first.
    if (size > kTailWindow) {
        auto head = readAt(fd.get(), 0, kHeadWindow);
        if (!head) return seed;
        log.parse(*head, compression);
        // Only the header, title and model of the head still hold; its turns are long over.
        log.approvals.clear();
        log.questions.clear();
        log.event.turn.clear();
        log.event.detail.clear();
        // Idle lets the first activity in the tail open its turn even when that turn's
        // "turn/start" lies in the unread middle. A finished phase left over from the head would
        // make apply ignore that activity.
        log.event.phase = Phase::idle;
    }
    // A log no larger than the window is read from offset 0. With a size of 10 and a window of 4,
    // reading would start at 6.
    auto tail = readAt(fd.get(), size - std::min<uint64_t>(size, kTailWindow), kTailWindow);
    if (!tail) return seed;
    log.parse(*tail, compression);
    fd.reset();
    if (!log.hasHeader) return seed;

    const std::string folder = paths::join(home, paths::kHarnessProjectCache);
    auto document = metadata(paths::join(folder, seed.session + ".json"), folder);
    const Json* rows = pathIn(document ? &*document : nullptr, {"record", "rows"});
    log.applyMetadata(rows && rows->is_object() ? rows : nullptr);
    return std::move(log.event);
}

// The log's own title wins and the metadata only fills an empty one. For the model it is the other
// way round: a last-used model in the metadata replaces the one from the log. With null rows, only
// an empty title is set again and the rest stays as it was.
void HarnessLog::applyMetadata(const Json* rows) {
    if (event.title.empty()) {
        const Json* title = pathIn(rows, {"title", "val"});
        event.title = preview(title ? jsonString(*title).value_or("") : "");
    }
    const Json* lastUsed = pathIn(rows, {"modelSelection", "val", "lastUsed"});
    if (lastUsed && lastUsed->is_object()) {
        event.provider = preview(jsonString(*lastUsed, "provider").value_or(""));
        if (auto model = jsonString(*lastUsed, "model")) event.model = preview(*model);
    }
    const Json* pressure = pathIn(rows, {"contextPressure", "val"});
    if (pressure && pressure->is_object()) {
        auto tokens = jsonInteger(*pressure, "pressureTokens");
        auto window = jsonInteger(*pressure, "contextWindow");
        event.context = checkedContextUsage(tokens, window);
    }
}

std::optional<Json> HarnessLog::metadata(const std::string& file, const std::string& folder) {
    // The folder is resolved first, so the file is checked against the folder's real location.
    auto resolvedFolder = resolvePath(folder);
    if (!resolvedFolder) return std::nullopt;
    struct stat st {};
    Fd fd = openInside(file, *resolvedFolder, &st);
    if (!fd) return std::nullopt;
    const auto size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
    // Asks for one byte more than the size or the limit, whichever is smaller. A file of exactly
    // kMaxMetadata bytes still passes, while a larger one returns the extra byte and is refused
    // instead of being parsed cut short.
    auto bytes =
        readAt(fd.get(), 0, static_cast<size_t>(std::min<uint64_t>(size, kMaxMetadata)) + 1);
    if (!bytes || bytes->size() > kMaxMetadata) return std::nullopt;
    auto value = parseJson(*bytes);
    if (!value || !value->is_object()) return std::nullopt;
    return value;
}

void HarnessLog::parse(std::string_view bytes, Compression compression) {
    if (compression == Compression::none) {
        parseLines(bytes);
        return;
    }
    // Created on first need and kept, so the head and the tail of one log share the buffer and the
    // decoder.
    if (!m_frame) m_frame.reset(new char[kFrameBuffer]);
    if (!m_zstd) m_zstd.reset(ZSTD_createDCtx());
    if (!m_zstd) return;
    // The budget is local, so head and tail each start with a full one.
    size_t budget = kOutputBudget;
    size_t position = 0;
    while (position < bytes.size() && budget >= 1) {
        size_t start = findFrameMagic(bytes, position);
        if (start == std::string_view::npos) break;
        const char* source = bytes.data() + start;
        size_t frame = ZSTD_findFrameCompressedSize(source, bytes.size() - start);
        if (ZSTD_isError(frame) || frame == 0) {
            // Not a frame start after all, or a frame cut off by the window.
            position = start + 4;
            continue;
        }
        // Moved past the frame before it is judged, so that each `continue` below goes on with the
        // next frame.
        position = start + frame;
        const size_t room = std::min(budget, kFrameBuffer);
        // A frame that names a larger size is refused from its header, before any work.
        unsigned long long declared = ZSTD_getFrameContentSize(source, frame);
        if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR &&
            declared > room)
            continue;
        ++framesDecoded;
        size_t produced = ZSTD_decompressDCtx(m_zstd.get(), m_frame.get(), room, source, frame);
        if (ZSTD_isError(produced)) {
            // Corrupt, or larger than the room left once decoded: the decoder may have filled
            // the room before it failed, and that work counts, or frames that each expand past
            // the buffer would cost unbounded work.
            budget -= room;
            continue;
        }
        // Cannot go below zero, because `produced` is at most `room`. With a budget of 10 and a
        // buffer of 4, a frame of 3 leaves 7, a failed one then leaves 3, and the next frame gets
        // a room of 3.
        budget -= produced;
        // Lines never continue across frames.
        parseLines(std::string_view(m_frame.get(), produced));
    }
}

void HarnessLog::parseLines(std::string_view bytes) {
    m_lines.forEachObject(bytes, [&](object line, size_t) {
        auto type = stringAt(line, "type");
        if (!type) return;
        if (*type == "session") {
            // An absent version or id also fails this comparison. A header that does not match is
            // skipped without undoing an earlier match.
            if (integerAt(line, "version") != std::optional<int64_t>(4) ||
                stringAt(line, "id") != std::optional<std::string_view>(event.session))
                return;
            hasHeader = true;
            event.project.assign(stringAt(line, "cwd").value_or(""));
            auto depth = integerAt(line, "delegationDepth");
            if (depth && *depth > 0) {
                auto parent = stringAt(line, "parentSession");
                event.parent = parent ? std::optional<std::string>(*parent) : std::nullopt;
            }
            return;
        }
        // hasHeader carries over from the head, so the tail needs no header of its own.
        if (!hasHeader) return;
        if (auto data = objectAt(line, "data")) apply(*type, *data);
    });
}

// Applies one entry to the state, so entries must come in log order. A missing turn number becomes
// an empty text, which the checks below treat as "turn not known" rather than as a mismatch.
void HarnessLog::apply(std::string_view type, object data) {
    auto number = integerAt(data, "turn");
    const std::string turn = number ? std::to_string(*number) : std::string();

    if (type == "session/title") {
        event.title = preview(stringAt(data, "title").value_or(""));
        return;
    }
    if (type == "model/selection") {
        event.model = preview(stringAt(data, "model").value_or(""));
        return;
    }
    if (type == "turn/start") {
        approvals.clear();
        questions.clear();
        event.turn = turn;
        event.phase = Phase::running;
        event.detail.clear();
        return;
    }
    if (type == "turn/end") {
        // The end of another turn than the one shown changes nothing.
        if (!event.turn.empty() && !turn.empty() && event.turn != turn) return;
        approvals.clear();
        questions.clear();
        event.turn = turn;
        event.detail.clear();
        auto reason = objectAt(data, "reason");
        auto kind = reason ? stringAt(*reason, "kind") : std::nullopt;
        if (kind == std::optional<std::string_view>("error")) {
            event.phase = Phase::failed;
        } else if (kind == std::optional<std::string_view>("max-tokens")) {
            event.phase = Phase::interrupted;
            event.detail = "Достигнут лимит ответа";
        } else if (kind == std::optional<std::string_view>("completed")) {
            event.phase = Phase::done;
        } else {
            // An unknown or missing reason counts as interrupted, so that done is shown only for
            // an explicit "completed".
            event.phase = Phase::interrupted;
        }
        return;
    }
    if (type != "step/start" && type != "step/end" && type != "tool/call" &&
        type != "tool/result" && type != "assistant/message" && type != "approval/asked" &&
        type != "approval/decided")
        return;

    // Activity. A finished turn reopens only with "turn/start" (or in an idle session).
    if (event.phase == Phase::idle) {
        approvals.clear();
        questions.clear();
        event.turn = turn;
        event.phase = Phase::running;
        event.detail.clear();
    } else if (isFinished(event.phase)) {
        return;
    }
    if (event.turn.empty()) event.turn = turn;
    // Activity numbered for another turn than the one shown must not change its phase or its open
    // requests.
    if (!turn.empty() && turn != event.turn) return;

    std::string tool;
    if (type == "approval/asked") {
        if (auto id = stringAt(data, "id")) approvals.emplace(*id);
    } else if (type == "approval/decided") {
        if (auto id = stringAt(data, "id")) approvals.erase(std::string(*id));
    } else if (type == "tool/call") {
        tool = preview(stringAt(data, "name").value_or(""));
        // A question stays open from its call until a result with the same call id. A call "c1"
        // makes the turn waiting, and the result for "c1" sets it running again if nothing else is
        // open.
        if (tool == "ask_user_question")
            if (auto call = stringAt(data, "callId")) questions.emplace(*call);
    } else if (type == "tool/result") {
        auto message = objectAt(data, "message");
        if (auto call = message ? stringAt(*message, "toolCallId") : std::nullopt)
            questions.erase(std::string(*call));
    }

    // The phase is derived anew from what is still open, so deciding one of two approvals keeps
    // the turn waiting. Approvals come before questions when both are open.
    if (!approvals.empty()) {
        event.phase = Phase::waiting;
        event.detail = "Подтвердите действие в DeepSeek Harness";
    } else if (!questions.empty()) {
        event.phase = Phase::waiting;
        event.detail = "Вопрос в DeepSeek Harness";
    } else {
        event.phase = Phase::running;
        // The tool's name is shown only until the next activity entry of the turn, which clears or
        // replaces it.
        event.detail = type == "tool/call" ? tool : std::string();
    }
}

}  // namespace korvane
