#pragma once
// The session search: the folded words of the search field and, while there are any, an
// index of the folded text (title, project, branch, source) of every top-level session.
// Folding ignores case, diacritics and character width, so "Ё" finds "е" and "й" finds "и"
// (intended: users type without them). Only sessions whose four fields changed are folded
// again on a list change; the index is dropped when the query empties.
// A plain value owned by the panel model; main thread. `foldForSearch` is thread-safe.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/AgentEvent.h"

namespace korvane {

// Case-, diacritic- and width-insensitive folding of UTF-8 text (ICU; the transliterator is
// made once per process).
std::string foldForSearch(std::string_view text);
// The text split at White_Space characters; no empty words.
std::vector<std::string> splitWords(std::string_view text);

class SessionSearch {
  public:
    // Called when the search text changes: folds and splits it; starting a search indexes
    // `sessions`, ending one drops the index.
    void setQuery(std::string_view query, const std::vector<AgentEvent>& sessions);
    // Called when the session list changes; nothing while no search is active.
    void update(const std::vector<AgentEvent>& sessions);
    // True without terms; else every term occurs in the session's folded text.
    bool matches(const AgentEvent& session) const;

    const std::vector<std::string>& terms() const { return m_terms; }
    size_t indexSize() const { return m_index.size(); }

  private:
    struct Entry {
        std::array<std::string, 4> fields;  // title, project, branch, source, unfolded
        std::string text;                   // the fields joined by "\n", folded
    };

    std::map<std::string, Entry> m_index;
    std::vector<std::string> m_terms;
};

}  // namespace korvane
