#pragma once
// Turns one DeepSeek Harness v4 session log ("session.v4.jsonl", or the same lines as a run of
// zstd frames in "session.v4.jsonl.zstd") plus the session's metadata document into one
// session record: running, waiting for an approval or an answer, done, failed or interrupted,
// with its turn, project, parent, title, model, provider and context use.
//
// Every read starts afresh (the caller caches by file stamps) and costs a bounded amount:
// at most the first 64 KiB and the last 512 KiB of a log, decompressed through one 4 MiB
// buffer with at most 16 MiB of output per piece read (a frame that fails is charged the room
// it was given, all it may have decoded). Nothing fails upward: a bad log gives
// the seed back. A `HarnessLog` is the builder of one read and lives only inside it; it is
// not shared between threads. The static functions may be called from any thread.

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/AgentEvent.h"
#include "core/Json.h"
#include "sessions/JsonLines.h"

// zstd's decompression context (zstd.h), kept opaque here.
struct ZSTD_DCtx_s;

namespace korvane {

class HarnessLog {
  public:
    enum class Compression { none, zstd };

    static constexpr size_t kTailWindow = 524288;
    static constexpr size_t kHeadWindow = 65536;
    static constexpr size_t kFrameBuffer = 4194304;
    static constexpr size_t kOutputBudget = 16777216;
    static constexpr size_t kMaxMetadata = 2097151;

    // The record of the log at `path` (a symbolic link there is not followed), built on the
    // seed; the metadata document is looked up under `home`. The seed comes back unchanged
    // when the log cannot be read or holds no header of this session. Never touches the
    // seed's source, session, date, branch, destination, quota or quota date.
    static AgentEvent read(const std::string& path, const AgentEvent& seed,
                           const std::string& home);

    // The top-level object of a JSON file of at most 2097151 bytes whose path, with links
    // resolved, lies inside `folder` (also resolved); nothing otherwise.
    static std::optional<Json> metadata(const std::string& file, const std::string& folder);

    explicit HarnessLog(AgentEvent seed) : event(std::move(seed)) {}

    // Feeds the plain bytes, or every zstd frame found in them, to parseLines.
    void parse(std::string_view bytes, Compression compression);
    // Applies each line: the session header, then the records after it.
    void parseLines(std::string_view bytes);
    // One record of `type` with its "data" object.
    void apply(std::string_view type, simdjson::dom::object data);

    AgentEvent event;
    bool hasHeader = false;           // a header of this session was seen
    std::set<std::string> approvals;  // approval ids asked and not yet decided in this turn
    std::set<std::string> questions;  // tool-call ids of open questions in this turn
    size_t framesDecoded = 0;         // zstd frames handed to the decoder

  private:
    // The fields taken from the metadata document's "record" → "rows" (null when none).
    void applyMetadata(const Json* rows);

    struct DCtxDeleter {
        void operator()(ZSTD_DCtx_s* context) const;
    };

    JsonLines m_lines;
    // Allocated at the first compressed piece and shared by the head and the tail.
    std::unique_ptr<char[]> m_frame;
    std::unique_ptr<ZSTD_DCtx_s, DCtxDeleter> m_zstd;
};

}  // namespace korvane
