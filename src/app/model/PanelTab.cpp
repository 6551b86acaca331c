/*
 * Maps each tab to its title and back, with `panelTab` comparing against `rawValue` so the titles
 * are written in one place.
 */
#include "app/model/PanelTab.h"

namespace korvane {

std::string_view rawValue(PanelTab tab) {
    switch (tab) {
        case PanelTab::sessions:
            return "Сессии";
        case PanelTab::usage:
            return "Лимиты";
        case PanelTab::settings:
            return "Агенты";
    }
    // Reached only by a value outside the enumerators.
    return "Сессии";
}

std::optional<PanelTab> panelTab(std::string_view title) {
    for (PanelTab tab : kAllPanelTabs)
        if (rawValue(tab) == title) return tab;
    return std::nullopt;
}

}  // namespace korvane
