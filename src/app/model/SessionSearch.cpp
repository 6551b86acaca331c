/*
 * Reduces the query and each session's text to one folded form, so a plain substring search
 * decides whether they match. setQuery builds the index when a search begins, update keeps it in
 * step with later list changes, and matches only reads it. Editing a running query reuses the
 * entries as they are, so list changes during a search have to reach update.
 */
#include "app/model/SessionSearch.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>
#include <set>

namespace korvane {

namespace {

// Compatibility decomposition undoes width (and splits half-width sound marks off), then the
// marks go and the rest is composed again. ICU has no case-folding transliterator, so case is
// folded around it: before, so that folding's own marks (the dot of "İ") go too, and after,
// for capitals that only the decomposition produces.
constexpr const char* kFoldRules = "NFKD; [:Nonspacing Mark:] Remove; NFKC";

struct Folder {
    Folder() {
        UErrorCode status = U_ZERO_ERROR;
        transliterator.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8(kFoldRules), UTRANS_FORWARD, status));
        // A null transliterator is a supported state: foldForSearch then folds case alone.
        if (U_FAILURE(status)) transliterator.reset();
    }
    std::unique_ptr<icu::Transliterator> transliterator;
    std::mutex mutex;  // a transliterator is not safe for concurrent use
};

Folder& folder() {
    // Built by the first call; threads that arrive meanwhile wait for that one construction.
    static Folder instance;
    return instance;
}

}  // namespace

std::string foldForSearch(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase();
    Folder& f = folder();
    if (f.transliterator) {
        std::lock_guard lock(f.mutex);
        f.transliterator->transliterate(unicode);
    }
    unicode.foldCase();
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence, whose bytes then stay in the
        // word unchanged. With two spaces in a row, the second finds the word empty and adds
        // nothing.
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is emptied before the next word
            // is gathered.
            word.clear();
        } else {
            word.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

void SessionSearch::setQuery(std::string_view query, const std::vector<AgentEvent>& sessions) {
    // Read before the terms are replaced, to tell a starting search from an edited one.
    const bool wasActive = !m_terms.empty();
    m_terms = splitWords(foldForSearch(query));
    if (m_terms.empty()) {
        m_index.clear();
    } else if (!wasActive) {
        update(sessions);
    }
}

void SessionSearch::update(const std::vector<AgentEvent>& sessions) {
    if (m_terms.empty()) return;
    std::set<std::string> seen;
    for (const AgentEvent& session : sessions) {
        if (session.parent) continue;
        std::string key = session.id();
        seen.insert(key);
        std::array<std::string, 4> fields = {session.title, session.project, session.branch,
                                             session.source};
        auto it = m_index.find(key);
        if (it != m_index.end() && it->second.fields == fields) continue;
        // No term contains white space, so the line breaks stop matches across fields: title "ab"
        // with project "cd" is not found by "bc".
        std::string joined = fields[0] + "\n" + fields[1] + "\n" + fields[2] + "\n" + fields[3];
        m_index[key] = Entry{std::move(fields), foldForSearch(joined)};
    }
    // Every key in seen is indexed by now, so equal sizes mean nothing is stale. With a, b and c
    // indexed and only a and b seen, 2 < 3 and c is erased.
    if (seen.size() < m_index.size())
        std::erase_if(m_index, [&](const auto& entry) { return !seen.contains(entry.first); });
}

bool SessionSearch::matches(const AgentEvent& session) const {
    if (m_terms.empty()) return true;
    auto it = m_index.find(session.id());
    // Child sessions are not indexed, so they match no active query.
    if (it == m_index.end()) return false;
    for (const std::string& term : m_terms)
        if (it->second.text.find(term) == std::string::npos) return false;
    return true;
}

}  // namespace korvane
