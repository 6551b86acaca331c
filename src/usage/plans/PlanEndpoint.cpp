/*
 * Reads the replies of several usage endpoints into one list of windows. windows parses the body
 * and hands it to the function for its reply form; that function finds fields through
 * null-tolerant lookups, converts them with number and time, and offers each candidate to a
 * Collector, which decides whether it is kept. Because the first window of a length wins, the
 * order in which readings are offered is part of the result. currentWindows runs windows a second
 * time when nothing is current, to tell expired limits from a reply without usable ones.
 */
#include "usage/plans/PlanEndpoint.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/Text.h"

namespace korvane {
namespace {

struct EndpointInfo {
    std::string_view url;
    std::string_view host;
    std::string_view source;
};

// Indexed by PlanEndpoint::Case. Stored plans name their endpoint by these URL texts.
constexpr EndpointInfo kEndpoints[] = {
    {"https://api.minimax.io/v1/token_plan/remains", "api.minimax.io", "MiniMax Code"},
    {"https://api.minimaxi.com/v1/token_plan/remains", "api.minimaxi.com", "MiniMax Code"},
    {"https://api.kimi.com/coding/v1/usages", "api.kimi.com", "Kimi"},
    {"https://api.moonshot.ai/coding/v1/usages", "api.moonshot.ai", "Kimi"},
    {"https://opencode.ai/inference/go/v1/usage", "opencode.ai", "OpenCode"},
    {"https://api.deepseek.com/user/balance", "api.deepseek.com", "DeepSeek Harness"},
};

const Json* member(const Json* object, std::string_view key) {
    return object ? jsonMember(*object, key) : nullptr;
}

// The value under the first key the object has at all, even when that value is null.
const Json* firstPresent(const Json* object, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys)
        if (const Json* value = member(object, key)) return value;
    return nullptr;
}

const Json* asObject(const Json* value) {
    return value && value->is_object() ? value : nullptr;
}

// An array all of whose elements are objects; anything else counts as absent.
const Json* asObjectList(const Json* value) {
    if (!value || !value->is_array()) return nullptr;
    for (const Json& element : *value)
        if (!element.is_object()) return nullptr;
    return value;
}

// Collects the windows of one reply under the rules every reply form shares.
class Collector {
  public:
    explicit Collector(Date now) : m_now(now) {}

    // The first window of a given length wins.
    void add(int64_t minutes, std::optional<double> used, std::optional<Date> reset) {
        // The negated range also refuses NaN. Callers pass unchecked results, such as 100 - 110 =
        // -10 from a remaining percentage above 100, and rely on this line.
        if (!used || !(*used >= 0 && *used <= 100)) return;
        if (!reset || !(*reset > m_now)) return;
        if (has(minutes)) return;
        m_windows.push_back(WindowLimit{minutes, *used, *reset});
    }

    bool has(int64_t minutes) const {
        return std::any_of(m_windows.begin(), m_windows.end(),
                           [&](const WindowLimit& w) { return w.minutes == minutes; });
    }

    // One Kimi usage object, at most one window.
    void pool(const Json* entry, int64_t minutes) {
        if (!asObject(entry)) return;
        auto reset = PlanEndpoint::time(
            firstPresent(entry, {"resetTime", "resetAt", "reset_time", "reset_at"}));
        if (!reset || !(*reset > m_now)) return;
        auto ratio = PlanEndpoint::number(firstPresent(entry, {"used_ratio", "usedRatio"}));
        // A ratio above 0 is taken at once, 0.25 giving 25 %. A ratio of exactly 0 waits: the
        // counts are tried first, and it is used at the end only if they give nothing. A ratio
        // outside 0 to 1 is ignored.
        if (ratio && *ratio > 0 && *ratio <= 1) return add(minutes, *ratio * 100, reset);

        auto limit = PlanEndpoint::number(member(entry, "limit"));
        if (limit && *limit > 0) {
            auto used = PlanEndpoint::number(member(entry, "used"));
            if (!used) {
                // With limit 200 and remaining 150, used is 50 and the window 25 %. A remaining
                // count above the limit makes used negative, which is refused below.
                if (auto remaining = PlanEndpoint::number(member(entry, "remaining")))
                    used = *limit - *remaining;
            }
            if (used && *used >= 0 && *used <= *limit) {
                // An exact reading replaces an earlier 0 % reading of the same window.
                auto stale = std::find_if(m_windows.begin(), m_windows.end(), [&](auto& w) {
                    // Resets up to two seconds apart count as the same window. Without the erase,
                    // add would keep the earlier 0 % reading, since the first of a length wins.
                    return w.minutes == minutes && w.used == 0 && std::fabs(w.reset - *reset) <= 2;
                });
                if (stale != m_windows.end()) m_windows.erase(stale);
                return add(minutes, *used / *limit * 100, reset);
            }
        }
        if (ratio && *ratio == 0) add(minutes, 0, reset);
    }

    std::vector<WindowLimit> sorted() && {
        // Stable, so windows with equal resets keep the order they were collected in.
        std::stable_sort(
            m_windows.begin(), m_windows.end(),
            [](const WindowLimit& a, const WindowLimit& b) { return a.reset < b.reset; });
        return std::move(m_windows);
    }

  private:
    Date m_now;
    std::vector<WindowLimit> m_windows;
};

void collectOpenCodeGo(const Json& root, Collector& out) {
    const Json* usage = asObject(jsonMember(root, "usage"));
    if (!usage) return;
    static constexpr std::pair<std::string_view, int64_t> kPeriods[] = {
        {"rolling", 300}, {"weekly", 10080}, {"monthly", 43200}};
    for (const auto& [key, minutes] : kPeriods) {
        const Json* entry = asObject(member(usage, key));
        if (!entry) continue;
        out.add(minutes, PlanEndpoint::number(member(entry, "percent")),
                PlanEndpoint::time(member(entry, "resetsAt")));
    }
}

// Window length of one element of Kimi's "limits"; no value when the element is skipped.
std::optional<int64_t> kimiLimitMinutes(const Json* window) {
    auto duration = PlanEndpoint::number(member(window, "duration"));
    // The bound applies to the raw number, before the unit is known; even in days the minutes stay
    // well inside int64_t.
    if (!duration || !(*duration >= 1 && *duration <= 2678400)) return std::nullopt;
    const Json* unitValue = firstPresent(window, {"timeUnit", "time_unit"});
    std::string unit = unitValue && unitValue->is_string() ? unitValue->get<std::string>() : "";
    double minutes;
    if (unit == "TIME_UNIT_MINUTE")
        minutes = *duration;
    else if (unit == "TIME_UNIT_HOUR")
        minutes = *duration * 60;
    else if (unit == "TIME_UNIT_DAY")
        minutes = *duration * 1440;
    else if (unit == "TIME_UNIT_SECOND")
        minutes = *duration / 60;
    else
        return std::nullopt;
    // Rounds down: 90 seconds is 1.5 minutes and becomes 1, while 59 seconds becomes 0 and is
    // skipped.
    auto whole = static_cast<int64_t>(std::trunc(minutes));
    if (whole < 1) return std::nullopt;
    return whole;
}

void collectKimi(const Json& root, Collector& out) {
    if (auto code = PlanEndpoint::number(jsonMember(root, "code")); code && *code != 0) return;
    const Json* node = &root;
    // Steps into data and then quota where they are objects, so the same fields are found at the
    // root, under either one, or under both nested.
    if (const Json* data = asObject(member(node, "data"))) node = data;
    if (const Json* quota = asObject(member(node, "quota"))) node = quota;

    const Json* usages = asObject(member(node, "usages"));
    static constexpr struct {
        std::string_view first, second;
        int64_t minutes;
    } kRows[] = {
        {"limit_5h", "limit5h", 300},
        {"limit_7d", "limit7d", 10080},
        {"limit_month_total", "limitMonthTotal", 43200},
    };
    // These rows go before the limits list, so limit_5h wins over an element of 5 hours. The
    // exception is a row that read 0 % when the element has exact counts for the same reset.
    for (const auto& row : kRows)
        out.pool(asObject(firstPresent(usages, {row.first, row.second})), row.minutes);

    if (const Json* limits = asObjectList(member(node, "limits"))) {
        for (const Json& element : *limits) {
            const Json* window = asObject(jsonMember(element, "window"));
            if (!window) continue;
            auto minutes = kimiLimitMinutes(window);
            if (!minutes) continue;
            out.pool(asObject(jsonMember(element, "detail")), *minutes);
        }
    }

    // Runs last because it depends on what was found. If a 10080-minute window exists, this
    // reading can at most replace its 0 % value; otherwise it is added with length 0, as nothing
    // here states its length.
    out.pool(asObject(member(node, "usage")), out.has(10080) ? 10080 : 0);
}

const Json* miniMaxEntry(const Json& list) {
    // A "general" entry anywhere in the list beats a "minimax-m" one, hence two separate loops. A
    // lone entry is taken whatever its name; among several unknown names none is chosen.
    for (const Json& entry : list)
        if (auto name = jsonString(entry, "model_name");
            name && asciiLowercased(*name) == "general")
            return &entry;
    for (const Json& entry : list)
        if (auto name = jsonString(entry, "model_name");
            name && asciiLowercased(*name).starts_with("minimax-m"))
            return &entry;
    return list.size() == 1 ? &list.front() : nullptr;
}

// The percent used of one MiniMax period; the first rule that yields a number decides.
std::optional<double> miniMaxUsed(const Json* entry, const std::string& prefix) {
    auto value = [&](std::string_view suffix) {
        return PlanEndpoint::number(member(entry, prefix + std::string(suffix)));
    };
    // A rule decides even when its result is out of range: add then drops the window, and the
    // later forms are not tried.
    if (auto remaining = value("remaining_percent")) return 100 - *remaining;
    if (auto used = value("used_percent")) return *used;
    auto total = value("total_count");
    if (!total || !(*total > 0)) return std::nullopt;
    auto remaining = PlanEndpoint::number(
        firstPresent(entry, {prefix + "remaining_count", prefix + "remains_count"}));
    // With a total of 1500 and 1200 remaining, 100 * (1 - 0.8) gives 20 % used.
    if (remaining) return 100 * (1 - *remaining / *total);
    if (auto used = value("used_count")) return 100 * *used / *total;
    // The usage count is what is left, like the remaining count.
    if (auto usage = value("usage_count")) return 100 * (1 - *usage / *total);
    return std::nullopt;
}

void collectMiniMax(const Json& root, Collector& out) {
    const Json* base = asObject(jsonMember(root, "base_resp"));
    if (auto status = PlanEndpoint::number(member(base, "status_code")); status && *status != 0)
        return;
    const Json* list = jsonMember(root, "model_remains");
    if (!list) list = member(asObject(jsonMember(root, "data")), "model_remains");
    list = asObjectList(list);
    if (!list || list->empty()) return;
    const Json* entry = miniMaxEntry(*list);
    if (!entry) return;

    auto intervalReset = PlanEndpoint::time(member(entry, "end_time"));
    auto start = PlanEndpoint::time(member(entry, "start_time"));
    int64_t intervalMinutes = 0;
    // The length comes from the two ends: 18000 seconds apart gives 300 minutes. If the start is
    // missing, not before the end or too far back, the length stays 0 and the window can still be
    // added.
    if (intervalReset && start && *intervalReset > *start && *intervalReset - *start <= 31622400)
        intervalMinutes = static_cast<int64_t>(std::round((*intervalReset - *start) / 60));
    if (auto used = miniMaxUsed(entry, "current_interval_"))
        out.add(intervalMinutes, used, intervalReset);
    // Offered second, so an interval that itself lasts 10080 minutes keeps its place.
    if (auto used = miniMaxUsed(entry, "current_weekly_"))
        out.add(10080, used, PlanEndpoint::time(member(entry, "weekly_end_time")));
}

}  // namespace

const std::array<PlanEndpoint, 6>& PlanEndpoint::allCases() {
    static constexpr std::array<PlanEndpoint, 6> cases{miniMax,           miniMaxCN,  kimi,
                                                       kimiInternational, openCodeGo, deepSeek};
    return cases;
}

std::optional<PlanEndpoint> PlanEndpoint::fromRawValue(std::string_view text) {
    for (PlanEndpoint endpoint : allCases())
        if (endpoint.rawValue() == text) return endpoint;
    return std::nullopt;
}

std::string_view PlanEndpoint::rawValue() const {
    return kEndpoints[m_case].url;
}
std::string_view PlanEndpoint::host() const {
    return kEndpoints[m_case].host;
}
std::string_view PlanEndpoint::source() const {
    return kEndpoints[m_case].source;
}

std::optional<double> PlanEndpoint::number(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) {
        double d = value->get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    // strtod skips leading white space by itself, so such text is refused here.
    if (text.empty() ||
        std::string_view(" \t\n\v\f\r").find(text.front()) != std::string_view::npos ||
        text.front() == '\0')
        return std::nullopt;
    // Created once and kept for the process. In a locale with a decimal comma, plain strtod would
    // stop at the point of "12.5" and the end check below would refuse it.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (!cLocale) return std::nullopt;
    char* end = nullptr;
    double d = strtod_l(text.c_str(), &end, cLocale);
    // The end check refuses trailing text such as "50%" and an embedded zero byte; isfinite
    // refuses "inf", "nan" and an overflow such as "1e999".
    if (end != text.c_str() + text.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<Date> PlanEndpoint::time(const Json* value) {
    // Numeric strings count as timestamps too. Text that fails here is tried as ISO 8601, while a
    // plain number of 0 or below gives no date.
    if (auto v = number(value); v && *v > 0 && *v < 1e13) return dateFromUnixOrMillis(*v);
    if (value && value->is_string()) return parseIso8601(value->get_ref<const std::string&>());
    return std::nullopt;
}

std::vector<WindowLimit> PlanEndpoint::windows(std::string_view body, Date now) const {
    if (body.size() > kMaxReply) return {};
    auto root = parseJson(body);
    if (!root || !root->is_object()) return {};
    Collector collected(now);
    switch (m_case) {
        case miniMax:
        case miniMaxCN:
            collectMiniMax(*root, collected);
            break;
        case kimi:
        case kimiInternational:
            collectKimi(*root, collected);
            break;
        case openCodeGo:
            collectOpenCodeGo(*root, collected);
            break;
        case deepSeek:
            break;  // a balance, read by DeepSeekBalance
    }
    return std::move(collected).sorted();
}

Expected<std::vector<WindowLimit>, SubscriptionIssue> PlanEndpoint::currentWindows(
    std::string_view body, Date now) const {
    auto current = windows(body, now);
    if (!current.empty()) return current;
    // Measured against a date far in the past, resets that are over count again. A window found
    // now means the reply was readable but out of date. For deepSeek both runs are empty, so the
    // answer is missing.
    if (!windows(body, kDistantPast).empty()) return fail(SubscriptionIssue::expired);
    return fail(SubscriptionIssue::missing);
}

}  // namespace korvane
