/*
 * Converts panel settings between typed members and their stored Json form. Each setter updates
 * its member and hands the stored form to `write`, which skips the store while none is bound.
 * `load` relies on that: it runs the same setters on an unbound object, so reading and assigning
 * share one set of rules, and binds the store only before saving the result of `stored()`.
 */
#include "app/model/PanelSettings.h"

#include <vector>

#include "core/AgentEvent.h"

namespace korvane {

namespace {

// A std::set iterates in sorted order, so equal sets give the same array whatever order the names
// were added in.
Json arrayOf(const std::set<std::string>& values) {
    return Json(std::vector<std::string>(values.begin(), values.end()));
}

// The whole map, or nothing when it is not an object of numbers.
std::map<std::string, double> numbersOnly(const Defaults& defaults, std::string_view key) {
    auto value = defaults.value(key);
    if (!value || !value->is_object()) return {};
    std::map<std::string, double> out;
    for (const auto& [k, element] : value->items()) {
        auto number = jsonNumber(element);
        // One bad element also discards the entries already copied: {"a": 5, "b": "x"} gives an
        // empty map, not {"a": 5}.
        if (!number) return {};
        out[k] = *number;
    }
    return out;
}

}  // namespace

PanelSettings::PanelSettings(Defaults* defaults) : m_defaults(defaults) {}

PanelSettings PanelSettings::load(Defaults* defaults) {
    PanelSettings settings(defaults);
    // Without a store the members keep their in-class initial values.
    if (!defaults) return settings;
    using namespace settingKeys;
    const Defaults& d = *defaults;
    // Read unbound, so that no key is written one by one.
    settings.m_defaults = nullptr;
    settings.setDisabled(d.stringSet(kDisabled));
    settings.setPaused(d.stringSet(kPausedSources));
    settings.setUnread(d.stringSet(kUnread));
    settings.setArchiveDates(numbersOnly(d, kArchive));
    settings.setAlerts(d.boolValue(kAlerts).value_or(true));
    // Falls back to the alerts value assigned just above, so this must stay after `setAlerts`:
    // with alerts stored as false and this key absent, the result is false. Read any earlier,
    // `m_alerts` would still hold its initial true.
    settings.setAcceptsRequests(d.boolValue(kAcceptsRequests).value_or(settings.m_alerts));
    settings.setRequestPopups(d.boolValue(kRequestPopups).value_or(true));
    settings.setIsland(d.boolValue(kIsland).value_or(false));
    // The namespace is spelled out because inside the class the getter `islandStyle()` hides the
    // free function of that name.
    settings.setIslandStyle(
        korvane::islandStyle(d.string(kIslandStyle).value_or("")).value_or(IslandStyle::standard));
    settings.setUsePointerScreen(d.boolValue(kUsePointerScreen).value_or(false));
    settings.setShortcut(
        panelShortcut(d.string(kShortcut).value_or("")).value_or(PanelShortcut::space));
    settings.setPresentationMode(d.boolValue(kPresentationMode).value_or(false));
    settings.setPinnedSubscriptions(d.stringSet(kPinnedSubscriptions));
    settings.setQuotaThreshold(d.integer(kQuotaThreshold).value_or(0));
    // Bound again before returning, so that later assignments on the returned object reach the
    // store.
    settings.m_defaults = defaults;
    defaults->setValues(settings.stored());
    return settings;
}

// The switch tests the full 64-bit value and casts only after a match. A cast made first could
// wrap: 4294967306 (2^32 + 10) would typically become 10, whereas here it falls to the default and
// gives 0.
int PanelSettings::normalisedThreshold(int64_t percent) {
    switch (percent) {
        case 10:
        case 20:
        case 30:
        case 50:
            return static_cast<int>(percent);
        default:
            return 0;
    }
}

std::set<std::string> PanelSettings::builtInOnly(const std::set<std::string>& names) {
    std::set<std::string> out;
    for (const auto& name : names)
        if (AgentEvent::isBuiltIn(name)) out.insert(name);
    return out;
}

void PanelSettings::setDisabled(std::set<std::string> value) {
    m_disabled = std::move(value);
    // Built from the member, since `value` has been moved from by now. The other setters that move
    // their argument do the same.
    write(settingKeys::kDisabled, arrayOf(m_disabled));
}

void PanelSettings::setPaused(std::set<std::string> value) {
    // Names that are not built in are dropped silently, unlike in `setDisabled`, which keeps every
    // name it is given.
    m_paused = builtInOnly(value);
    write(settingKeys::kPausedSources, arrayOf(m_paused));
}

void PanelSettings::setUnread(std::set<std::string> value) {
    m_unread = std::move(value);
    write(settingKeys::kUnread, arrayOf(m_unread));
}

void PanelSettings::setArchiveDates(std::map<std::string, double> value) {
    m_archiveDates = std::move(value);
    write(settingKeys::kArchive, Json(m_archiveDates));
}

void PanelSettings::setAlerts(bool value) {
    m_alerts = value;
    write(settingKeys::kAlerts, value);
}

void PanelSettings::setAcceptsRequests(bool value) {
    m_acceptsRequests = value;
    write(settingKeys::kAcceptsRequests, value);
}

void PanelSettings::setRequestPopups(bool value) {
    m_requestPopups = value;
    write(settingKeys::kRequestPopups, value);
}

void PanelSettings::setIsland(bool value) {
    m_island = value;
    write(settingKeys::kIsland, value);
}

void PanelSettings::setIslandStyle(IslandStyle value) {
    m_islandStyle = value;
    write(settingKeys::kIslandStyle, std::string(rawValue(value)));
}

void PanelSettings::setUsePointerScreen(bool value) {
    m_usePointerScreen = value;
    write(settingKeys::kUsePointerScreen, value);
}

void PanelSettings::setShortcut(PanelShortcut value) {
    m_shortcut = value;
    // Saved as text such as "shiftSpace", not as the enumerator's number; `load` turns it back
    // with `panelShortcut`.
    write(settingKeys::kShortcut, std::string(rawValue(value)));
}

void PanelSettings::setPresentationMode(bool value) {
    m_presentationMode = value;
    write(settingKeys::kPresentationMode, value);
}

void PanelSettings::setPinnedSubscriptions(std::set<std::string> value) {
    m_pinnedSubscriptions = std::move(value);
    write(settingKeys::kPinnedSubscriptions, arrayOf(m_pinnedSubscriptions));
}

void PanelSettings::setQuotaThreshold(int64_t value) {
    m_quotaThreshold = normalisedThreshold(value);
    // Writes the normalised member, not the argument: assigning 25 both keeps and stores 0.
    write(settingKeys::kQuotaThreshold, m_quotaThreshold);
}

// A new setting needs an entry here as well as its setter and its line in `load`; without it,
// `load` would not write the normalised value back.
Json PanelSettings::stored() const {
    using namespace settingKeys;
    Json out = Json::object();
    out[std::string(kDisabled)] = arrayOf(m_disabled);
    out[std::string(kUnread)] = arrayOf(m_unread);
    out[std::string(kArchive)] = Json(m_archiveDates);
    out[std::string(kAlerts)] = m_alerts;
    out[std::string(kAcceptsRequests)] = m_acceptsRequests;
    out[std::string(kRequestPopups)] = m_requestPopups;
    out[std::string(kIsland)] = m_island;
    out[std::string(kIslandStyle)] = std::string(rawValue(m_islandStyle));
    out[std::string(kUsePointerScreen)] = m_usePointerScreen;
    out[std::string(kShortcut)] = std::string(rawValue(m_shortcut));
    out[std::string(kPresentationMode)] = m_presentationMode;
    out[std::string(kPinnedSubscriptions)] = arrayOf(m_pinnedSubscriptions);
    out[std::string(kQuotaThreshold)] = m_quotaThreshold;
    return out;
}

void PanelSettings::write(std::string_view key, Json value) {
    if (m_defaults) m_defaults->setValue(key, std::move(value));
}

}  // namespace korvane
