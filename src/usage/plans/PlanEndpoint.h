#pragma once
// The closed set of provider plan and balance endpoints, the source each belongs to, and the
// pure functions that turn a plan reply body into quota windows (the MiniMax, Kimi and
// OpenCode Go reply forms). The hosts are fixed constants of this build: an endpoint's URL is
// its persisted form, so the six texts never change and are never taken from outside. No
// network here and no state; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/Expected.h"
#include "core/Json.h"
#include "core/WindowLimit.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

class PlanEndpoint {
  public:
    enum Case : uint8_t { miniMax, miniMaxCN, kimi, kimiInternational, openCodeGo, deepSeek };

    constexpr PlanEndpoint(Case value) : m_case(value) {}
    constexpr Case value() const { return m_case; }

    // Replies above this many bytes give no windows.
    static constexpr size_t kMaxReply = 1048576;

    // The six cases in declaration order.
    static const std::array<PlanEndpoint, 6>& allCases();
    // Exactly one of the six URL texts, byte for byte; anything else gives no value.
    static std::optional<PlanEndpoint> fromRawValue(std::string_view text);

    // The complete URL: "https://", the host, the path; no port, query or trailing slash.
    std::string_view rawValue() const;
    // The URL the fetch requests (the raw value).
    std::string_view url() const { return rawValue(); }
    std::string_view host() const;
    // "MiniMax Code", "Kimi", "OpenCode" or "DeepSeek Harness".
    std::string_view source() const;

    // The windows of a reply whose reset lies after `now`, each 0...100 % used, one per
    // length, sorted by reset (stable). Any unreadable reply gives an empty list.
    std::vector<WindowLimit> windows(std::string_view body, Date now) const;
    // The windows of `windows`, or `expired` when the reply held windows that have all reset
    // already, or `missing` when it held none (always for the balance endpoint).
    Expected<std::vector<WindowLimit>, SubscriptionIssue> currentWindows(std::string_view body,
                                                                         Date now) const;

    // A finite JSON number, or a text that strtod reads whole in the C locale and that does not
    // begin with whitespace or NUL. Null `value` means absent.
    static std::optional<double> number(const Json* value);
    // A number 0 < v < 1e13 as seconds since 1970, or milliseconds above 1e10; else an ISO
    // 8601 text, with fractional seconds first, then without.
    static std::optional<Date> time(const Json* value);

    bool operator==(const PlanEndpoint&) const = default;

  private:
    Case m_case;
};

}  // namespace korvane

template <>
struct std::hash<korvane::PlanEndpoint> {
    size_t operator()(const korvane::PlanEndpoint& endpoint) const noexcept {
        return std::hash<std::string_view>{}(endpoint.rawValue());
    }
};
