/*
 * Checks a plan's key and converts the plan to and from the JSON text kept for it. Neither
 * conversion calls valid(), so that check is the caller's: the monitor makes it before connecting
 * and again after a load.
 */
#include "usage/plans/PlanVault.h"

#include "core/Json.h"

namespace korvane {

bool SavedPlan::valid() const {
    if (key.empty() || key.size() > kMaxKey) return false;
    // Read as unsigned, the byte 0xC3 is 195 and fails the upper bound; CR and LF fail the lower
    // one, so a valid key stays on one header line.
    for (unsigned char c : key) {
        if (c < 33 || c > 126) return false;
    }
    return true;
}

std::optional<std::string> SavedPlan::encode() const {
    Json object = {{"endpoint", std::string(endpoint.rawValue())}, {"key", key}};
    try {
        // Strict: a key that is not UTF-8 fails here instead of being stored altered.
        return object.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<SavedPlan> SavedPlan::decode(std::string_view bytes) {
    std::optional<Json> object = parseJson(bytes);
    if (!object || !object->is_object()) return std::nullopt;
    std::optional<std::string> url = jsonString(*object, "endpoint");
    std::optional<std::string> key = jsonString(*object, "key");
    if (!url || !key) return std::nullopt;
    std::optional<PlanEndpoint> endpoint = PlanEndpoint::fromRawValue(*url);
    if (!endpoint) return std::nullopt;
    return SavedPlan{*endpoint, std::move(*key)};
}

}  // namespace korvane
