#pragma once
// The reader of the source "Kimi": the Kimi desktop app keeps its conversations' state in four
// JSON documents in its kimi-agent folder. The cache keeps each document with the stamp it was
// read at and re-reads only documents whose stamp changed; a read that fails leaves the cache
// exactly as it was. The local monitor owns one cache. Used only on the monitor's thread.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Date.h"
#include "core/Expected.h"
#include "core/Json.h"
#include "core/MonitorFailure.h"
#include "platform/FileStamp.h"
#include "platform/Paths.h"
#include "sessions/SourceReader.h"

namespace korvane::DesktopSessions {

class KimiCache final : public SourceReader {
  public:
    // The documents, each read from the file of that name plus ".json".
    static constexpr const auto& kNames = paths::kKimiDocuments;
    // Documents of this size or more are refused.
    static constexpr size_t kDocumentLimit = 2097151;

    // Every conversation of the documents under `home`; a missing folder or document is no
    // error. `unavailable` when a changed document cannot be read as a JSON object.
    Expected<std::vector<AgentEvent>, MonitorFailure> read(const std::string& home) override;
    // Forgets the stamps, the documents and the records.
    void reset() override;

  private:
    std::map<std::string, FileStamp> m_stamps;
    std::map<std::string, Json> m_documents;
    std::vector<AgentEvent> m_sessions;
};

// The records of the documents (name → top-level object), given the modification time of
// "conversation-statuses". Ordered by conversation key.
std::vector<AgentEvent> kimi(const std::map<std::string, Json>& documents,
                             std::optional<Date> modified);

}  // namespace korvane::DesktopSessions
