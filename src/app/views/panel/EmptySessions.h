#pragma once
// What the session list shows when nothing matches: still reading, a source that cannot be
// read, nothing recorded (or an empty archive), or nothing found, the first that applies.
// A plain value computed from the model; no Qt; main thread (it reads the model).

#include <optional>
#include <string>

#include "app/views/common/Glyph.h"

namespace korvane {

class PanelModel;

struct EmptySessions {
    enum class Kind { loading, failing, none, archiveEmpty, notFound };
    Kind kind = Kind::none;
    std::string title;  // "Читаем сессии…" while loading
    std::optional<Glyph> symbol;
    std::string description;
    bool resetButton = false;  // "Сбросить поиск и фильтр"
    bool operator==(const EmptySessions&) const = default;
};

EmptySessions emptySessions(const PanelModel& model);

}  // namespace korvane
