/*
 * Turns the model's state into the one message an empty list shows, returning at the first case
 * that fits. The order matters: loading hides the rest, and a read failure is reported only on the
 * main list with no search.
 */
#include "app/views/panel/EmptySessions.h"

#include "app/model/PanelModel.h"

namespace korvane {

EmptySessions emptySessions(const PanelModel& model) {
    using Kind = EmptySessions::Kind;
    if (model.loadingSessions()) return {Kind::loading, "Читаем сессии…", std::nullopt, "", false};
    const bool searching = !model.searchTerms().empty();
    if (!searching && !model.showArchive()) {
        // The map is ordered by plain byte order already.
        for (const auto& [source, issue] : model.sourceIssues()) {
            // Passes over sources that are switched off or excluded by the filter, so the message
            // names the first failing source that could have filled this list.
            if (model.settings().disabled().contains(source)) continue;
            if (model.filter() && *model.filter() != source) continue;
            return {Kind::failing, "Не удалось прочитать сессии", Glyph::exclamationmarkTriangle,
                    source + " · " + std::string(failureText(issue.reason)) +
                        ". Повторим автоматически.",
                    false};
        }
    }
    if (!searching && !model.filter()) {
        if (model.showArchive())
            return {Kind::archiveEmpty, "Архив пуст", Glyph::archivebox,
                    "Здесь появятся скрытые сессии.", false};
        return {Kind::none, "Нет сессий", Glyph::terminal,
                "Проверьте источники на вкладке «Агенты».", false};
    }
    // Reached only with search terms or a filter set, so the reset button has something to clear.
    return {Kind::notFound, "Ничего не найдено", Glyph::magnifyingglass,
            "Измените запрос или выберите другого агента.", true};
}

}  // namespace korvane
