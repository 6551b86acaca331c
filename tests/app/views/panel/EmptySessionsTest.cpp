/*
 * Checks which message an empty session list shows, through a table of model states. Each case
 * sets up a new model with its source issues, disabled sources, filter, search text and archive
 * switch, then asks emptySessions for the kind, the description and whether to offer a reset.
 * Several conditions often hold at once, so the cases mainly fix which one wins.
 */
#include "app/views/panel/EmptySessions.h"

#include <gtest/gtest.h>

#include "app/model/ModelHarness.h"

namespace korvane {
namespace {

using Kind = EmptySessions::Kind;

// Sets the reason alone; the other fields keep their defaults.
SourceIssue issue(MonitorFailure reason) {
    SourceIssue i;
    i.reason = reason;
    return i;
}

// Loading outranks a source issue, and so do the archive view and a search with terms. A filter
// narrows the issues to its own source, and if that source is healthy the answer is notFound, even
// while another source fails.
TEST(EmptySessions, FirstMatchingStateWins) {
    // The default member values let a case name just what it changes. Designated initialisers must
    // follow the order of these members, so a new field has to go where the cases can still list
    // it in order.
    struct Case {
        const char* name;
        bool loading = false;
        std::map<std::string, SourceIssue> issues = {};
        std::set<std::string> disabled = {};
        std::optional<std::string> filter = {};
        std::string search = {};
        bool archive = false;
        Kind kind = Kind::none;
        std::string description = {};
    };
    const auto busy = issue(MonitorFailure::busy);
    const auto missing = issue(MonitorFailure::missing);
    const auto unsupported = issue(MonitorFailure::unsupported);
    const auto unavailable = issue(MonitorFailure::unavailable);
    // The issues sit in a std::map, so the order in which a case writes them has no effect:
    // "Claude Code" comes before "Codex" because 'l' sorts before 'o'. The reasons missing and
    // unavailable share one text.
    const std::vector<Case> cases = {
        {.name = "loading wins over issues",
         .loading = true,
         .issues = {{"Codex", busy}},
         .kind = Kind::loading},
        {.name = "nothing recorded",
         .kind = Kind::none,
         .description = "Проверьте источники на вкладке «Агенты»."},
        {.name = "first failing source in byte order",
         .issues = {{"Codex", busy}, {"Claude Code", unsupported}},
         .kind = Kind::failing,
         .description = "Claude Code · Неизвестный формат. Повторим автоматически."},
        {.name = "the filtered source, not the first",
         .issues = {{"Claude Code", unsupported}, {"Codex", busy}},
         .filter = "Codex",
         .kind = Kind::failing,
         .description = "Codex · База занята. Повторим автоматически."},
        {.name = "a disabled source is skipped",
         .issues = {{"Claude Code", unsupported}, {"Codex", missing}},
         .disabled = {"Claude Code"},
         .kind = Kind::failing,
         .description = "Codex · Источник недоступен. Повторим автоматически."},
        {.name = "unavailable",
         .issues = {{"Kimi", unavailable}},
         .kind = Kind::failing,
         .description = "Kimi · Источник недоступен. Повторим автоматически."},
        {.name = "filter on a healthy source",
         .issues = {{"Claude Code", busy}},
         .filter = "Codex",
         .kind = Kind::notFound,
         .description = "Измените запрос или выберите другого агента."},
        {.name = "archive view ignores issues",
         .issues = {{"Codex", busy}},
         .archive = true,
         .kind = Kind::archiveEmpty,
         .description = "Здесь появятся скрытые сессии."},
        {.name = "search terms ignore issues",
         .issues = {{"Codex", busy}},
         .search = "zzz",
         .kind = Kind::notFound,
         .description = "Измените запрос или выберите другого агента."},
        {.name = "a space is no search term",
         .issues = {{"Codex", busy}},
         .search = " ",
         .kind = Kind::failing,
         .description = "Codex · База занята. Повторим автоматически."},
        {.name = "a space with nothing recorded",
         .search = " ",
         .kind = Kind::none,
         .description = "Проверьте источники на вкладке «Агенты»."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ModelHarness h;
        // The first update ends the loading state, even with an empty list, so the loading case
        // leaves it out.
        if (!c.loading) h.model.update({});
        h.model.setSourceIssues(c.issues);
        h.model.setDisabled(c.disabled);
        h.model.setFilter(c.filter);
        h.model.setSearchText(c.search);
        h.model.setShowArchive(c.archive);
        const EmptySessions state = emptySessions(h.model);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(state.description, c.description);
        // A reset is offered just for notFound, where a filter or search term may be hiding
        // sessions; the other kinds have nothing to reset.
        EXPECT_EQ(state.resetButton, c.kind == Kind::notFound);
    }
}

}  // namespace
}  // namespace korvane
