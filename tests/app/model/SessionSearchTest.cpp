#include "app/model/SessionSearch.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvane {
namespace {

AgentEvent session(std::string id, std::string title, std::string project = "/work/app",
                   std::string branch = "main", std::string source = "Codex") {
    AgentEvent e;
    e.source = std::move(source);
    e.session = std::move(id);
    e.title = std::move(title);
    e.project = std::move(project);
    e.branch = std::move(branch);
    return e;
}

TEST(SessionSearch, FoldingIgnoresCaseDiacriticsAndWidth) {
    struct Row {
        const char* text;
        const char* folded;
    };
    const Row rows[] = {
        {"Café CRÈME", "cafe creme"},
        {"ＡＢＣ１２", "abc12"},  // full width
        {"ﾃｽﾄ", "テスト"},        // half-width katakana
        {"Straße", "strasse"},
        {"ЙОГУРТ", "иогурт"},  // "й" folds to "и", by intent
        {"Ёлка", "елка"},      // and "ё" to "е"
        {"İstanbul", "istanbul"},
        {"ℌ", "h"},  // a capital only the decomposition makes
    };
    for (const Row& row : rows)
        EXPECT_EQ(foldForSearch(row.text), row.folded) << row.text;
}

TEST(SessionSearch, WordsSplitAtEveryWhiteSpaceCharacter) {
    EXPECT_EQ(splitWords("  a\tb\u00a0c\u2003d\u3000e\n"),
              (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(splitWords(" \t\u2028 ").empty());
}

TEST(SessionSearch, FoldingIsSafeFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n)
                results[i] = foldForSearch("Ёжик В ТУМАНЕ");
        });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, "еж\u0438к в тумане");
}

TEST(SessionSearch, QueriesMatchEveryTermAnywhereInTheFourFields) {
    std::vector<AgentEvent> sessions = {
        session("1", "refactor the résumé parser", "/srv/cv", "feature/parse"),
        session("2", "Fix login", "/srv/web", "main"),
        session("3", "ЁЛКА", "/srv/tree", "main", "Claude Code"),
    };
    struct Row {
        const char* query;
        std::vector<bool> matches;
    };
    const Row rows[] = {
        {"", {true, true, true}},
        {"   ", {true, true, true}},
        {"RÉSUMÉ  feature/parse", {true, false, false}},  // two terms, across two fields
        {"resume main", {false, false, false}},
        {"srv", {true, true, true}},
        {"елка", {false, false, true}},
        {"claude", {false, false, true}},       // the source is searched too
        {"login\nfix", {false, true, false}},   // any order
        {"parser/srv", {false, false, false}},  // a term never spans two fields
        {"ogi", {false, true, false}},          // inside a word
    };
    for (const Row& row : rows) {
        SessionSearch search;
        search.setQuery(row.query, sessions);
        for (size_t i = 0; i < sessions.size(); ++i)
            EXPECT_EQ(search.matches(sessions[i]), row.matches[i]) << row.query << " #" << i;
    }
}

TEST(SessionSearch, IndexExistsOnlyWhileSearchingAndFollowsTheList) {
    std::vector<AgentEvent> sessions = {session("1", "alpha"), session("2", "beta")};
    AgentEvent child = session("3", "alpha child");
    child.parent = "1";
    sessions.push_back(child);

    SessionSearch search;
    search.update(sessions);
    EXPECT_EQ(search.indexSize(), 0u);

    search.setQuery("  ", sessions);
    EXPECT_TRUE(search.terms().empty());
    EXPECT_EQ(search.indexSize(), 0u);

    search.setQuery("alpha", sessions);
    EXPECT_EQ(search.terms(), std::vector<std::string>{"alpha"});
    EXPECT_EQ(search.indexSize(), 2u);  // children are never indexed
    EXPECT_TRUE(search.matches(sessions[0]));
    EXPECT_FALSE(search.matches(child));

    // A changed title is picked up at the next list change, not before.
    sessions[1].title = "alpha two";
    EXPECT_FALSE(search.matches(sessions[1]));
    search.update(sessions);
    EXPECT_TRUE(search.matches(sessions[1]));

    // Another query keeps the index; a vanished session leaves it at the next update.
    search.setQuery("two", {});
    EXPECT_EQ(search.indexSize(), 2u);
    EXPECT_TRUE(search.matches(sessions[1]));
    search.update({sessions[1]});
    EXPECT_EQ(search.indexSize(), 1u);
    EXPECT_FALSE(search.matches(sessions[0]));

    // Clearing drops the index; typing again rebuilds it from the list given then.
    search.setQuery("", sessions);
    EXPECT_EQ(search.indexSize(), 0u);
    search.setQuery("alpha", sessions);
    EXPECT_EQ(search.indexSize(), 2u);
}

}  // namespace
}  // namespace korvane
