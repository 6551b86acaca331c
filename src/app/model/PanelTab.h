#pragma once
// The panel's tabs, in tab-bar order; never stored, every launch opens on `sessions`.
// Plain values; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace korvane {

enum class PanelTab { sessions, usage, settings };

inline constexpr std::array<PanelTab, 3> kAllPanelTabs = {PanelTab::sessions, PanelTab::usage,
                                                          PanelTab::settings};

// The tab titles "Сессии", "Лимиты", "Агенты".
std::string_view rawValue(PanelTab tab);
// Exactly the three titles; any other text gives none.
std::optional<PanelTab> panelTab(std::string_view title);

}  // namespace korvane
