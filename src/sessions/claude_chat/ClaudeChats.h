#pragma once
// The full reader of "Claude Chat": finds the Claude web app's cached client state among the
// files of Claude Desktop's IndexedDB blob folder, decodes and parses it, and keeps the
// result so that an unchanged folder costs one walk with one lstat per file. Candidates are
// taken newest first; an unchanged file that was not the chat index is not opened again.
// Owned by the local monitor and used from its thread only. Never writes to the folder.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AgentEvent.h"
#include "core/Expected.h"
#include "core/MonitorFailure.h"
#include "platform/FileStamp.h"
#include "sessions/SourceReader.h"

namespace korvane {

class ClaudeChats final : public SourceReader {
  public:
    using Sessions = std::vector<AgentEvent>;

    // Entry names accepted in the walk: at most 16 hexadecimal digits.
    static constexpr size_t kMaxNameLength = 16;
    // How much of a candidate is read to recognise the chat index.
    static constexpr size_t kRecognitionRead = 1024;

    ClaudeChats() = default;
    // `afterWalk` runs between the walk and the first file opened: the seam through which
    // tests change files under a read.
    explicit ClaudeChats(std::function<void()> afterWalk) : m_afterWalk(std::move(afterWalk)) {}

    // The sessions of the newest chat index in the blob folder under `home`; empty when the
    // folder does not exist or holds no chat index. `unavailable` when the folder lies behind
    // a symbolic link or cannot be walked; `busy` when the chosen file changes while read.
    // Every failure leaves the state as it was.
    Expected<Sessions, MonitorFailure> read(const std::string& home) override;
    // Back to the empty state.
    void reset() override;

    // Entries of a folder whose names pass the hexadecimal rule and that are not symbolic
    // links, as full paths in name order; `unavailable` when it cannot be listed.
    static Expected<std::vector<std::string>, MonitorFailure> children(const std::string& folder);

    const std::map<std::string, FileStamp>& stamps() const { return m_stamps; }
    const std::optional<std::string>& selected() const { return m_selected; }
    const Sessions& rows() const { return m_rows; }

  private:
    struct Candidate;
    Expected<std::vector<Candidate>, MonitorFailure> walk(const std::string& folder) const;
    // The chat index's sessions when `candidate` is the chat index, no value when it is not.
    Expected<std::optional<Sessions>, MonitorFailure> examine(const Candidate& candidate) const;

    std::function<void()> m_afterWalk;
    std::map<std::string, FileStamp> m_stamps;  // every candidate of the last read past the walk
    std::optional<std::string> m_selected;      // the file that produced m_rows
    Sessions m_rows;
};

}  // namespace korvane
