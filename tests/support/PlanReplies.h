#pragma once
// Reply bodies of the plan and balance endpoints, written from values, for tests and pictures
// that drive the subscription monitor through FakeTransport: a Kimi usage reply with given
// windows and a DeepSeek balance reply. Header-only; any thread.

#include <string>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "core/WindowLimit.h"

namespace korvane::testing {

// {"usages": {"limit5h" | "limit_7d" | "limitMonthTotal": {"used_ratio", "reset_at"}}}, one
// entry per window of 300, 10080 or 43200 minutes; others are left out.
inline std::string kimiPlanReply(const std::vector<WindowLimit>& windows) {
    Json usages = Json::object();
    for (const WindowLimit& w : windows) {
        const char* key = w.minutes == 300     ? "limit5h"
                          : w.minutes == 10080 ? "limit_7d"
                          : w.minutes == 43200 ? "limitMonthTotal"
                                               : nullptr;
        if (key) usages[key] = {{"used_ratio", w.used / 100}, {"reset_at", unixFromDate(w.reset)}};
    }
    return writeJson(Json{{"code", 0}, {"data", {{"usages", usages}}}});
}

// {"is_available", "balance_infos": [{"currency", "total_balance"}]}.
inline std::string deepSeekBalanceReply(
    bool available, const std::vector<std::pair<std::string, std::string>>& balances) {
    Json infos = Json::array();
    for (const auto& [currency, amount] : balances)
        infos.push_back({{"currency", currency}, {"total_balance", amount}});
    return writeJson(Json{{"is_available", available}, {"balance_infos", infos}});
}

}  // namespace korvane::testing
