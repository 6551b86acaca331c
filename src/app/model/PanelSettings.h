#pragma once
// The panel's user settings and their keys in the defaults store. Every value is normalised
// when it is read and when it is assigned (a threshold outside 10/20/30/50 is 0, an unknown
// shortcut or island style is the default, paused names are built-in sources only), and each
// assignment writes its key at once. `load` reads every key and writes the normalised values
// back in one batch (one write of the file), all but "pausedSources", which only pausing
// writes. A file that is not JSON, or a value of the wrong kind, gives the defaults.
//
// Only the values and their persistence live here; what an assignment sets off in the model
// is the panel model's. The defaults store is borrowed and must outlive the settings; none
// means nothing is read or written. Main thread only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app/model/IslandStyle.h"
#include "app/model/PanelShortcut.h"
#include "core/Json.h"
#include "platform/Defaults.h"

namespace korvane {

namespace settingKeys {
inline constexpr std::string_view kDisabled = "disabled";
inline constexpr std::string_view kPausedSources = "pausedSources";
inline constexpr std::string_view kUnread = "unread";
inline constexpr std::string_view kArchive = "archive";
inline constexpr std::string_view kAlerts = "alerts";
inline constexpr std::string_view kAcceptsRequests = "acceptsRequests";
inline constexpr std::string_view kRequestPopups = "requestPopups";
inline constexpr std::string_view kIsland = "island";
inline constexpr std::string_view kIslandStyle = "islandStyle";
inline constexpr std::string_view kUsePointerScreen = "usePointerScreen";
inline constexpr std::string_view kShortcut = "shortcut";
inline constexpr std::string_view kPresentationMode = "presentationMode";
inline constexpr std::string_view kPinnedSubscriptions = "pinnedSubscriptions";
inline constexpr std::string_view kQuotaThreshold = "quotaThreshold";
}  // namespace settingKeys

class PanelSettings {
  public:
    // All defaults, bound to `defaults` (may be none); reads nothing.
    explicit PanelSettings(Defaults* defaults);
    // Reads and normalises every key in start-up order, then writes the corrections back
    // in one batch.
    static PanelSettings load(Defaults* defaults);

    // 10, 20, 30 and 50 are kept; anything else is 0 (off).
    static int normalisedThreshold(int64_t percent);
    // The built-in source names among `names`.
    static std::set<std::string> builtInOnly(const std::set<std::string>& names);

    const std::set<std::string>& disabled() const { return m_disabled; }
    const std::set<std::string>& paused() const { return m_paused; }
    const std::set<std::string>& unread() const { return m_unread; }
    // Session key → archive time in seconds since 1970.
    const std::map<std::string, double>& archiveDates() const { return m_archiveDates; }
    bool alerts() const { return m_alerts; }
    bool acceptsRequests() const { return m_acceptsRequests; }
    bool requestPopups() const { return m_requestPopups; }
    bool island() const { return m_island; }
    IslandStyle islandStyle() const { return m_islandStyle; }
    bool usePointerScreen() const { return m_usePointerScreen; }
    PanelShortcut shortcut() const { return m_shortcut; }
    bool presentationMode() const { return m_presentationMode; }
    const std::set<std::string>& pinnedSubscriptions() const { return m_pinnedSubscriptions; }
    int quotaThreshold() const { return m_quotaThreshold; }

    // Each stores the normalised value and writes its key.
    void setDisabled(std::set<std::string> value);
    void setPaused(std::set<std::string> value);
    void setUnread(std::set<std::string> value);
    void setArchiveDates(std::map<std::string, double> value);
    void setAlerts(bool value);
    void setAcceptsRequests(bool value);
    void setRequestPopups(bool value);
    void setIsland(bool value);
    void setIslandStyle(IslandStyle value);
    void setUsePointerScreen(bool value);
    void setShortcut(PanelShortcut value);
    void setPresentationMode(bool value);
    void setPinnedSubscriptions(std::set<std::string> value);
    void setQuotaThreshold(int64_t value);

    // Every key but "pausedSources" in its stored form: what `load` writes back.
    Json stored() const;

  private:
    void write(std::string_view key, Json value);

    Defaults* m_defaults;
    std::set<std::string> m_disabled;
    std::set<std::string> m_paused;
    std::set<std::string> m_unread;
    std::map<std::string, double> m_archiveDates;
    bool m_alerts = true;
    bool m_acceptsRequests = true;
    bool m_requestPopups = true;
    bool m_island = false;
    IslandStyle m_islandStyle = IslandStyle::standard;
    bool m_usePointerScreen = false;
    PanelShortcut m_shortcut = PanelShortcut::space;
    bool m_presentationMode = false;
    std::set<std::string> m_pinnedSubscriptions;
    int m_quotaThreshold = 0;
};

}  // namespace korvane
