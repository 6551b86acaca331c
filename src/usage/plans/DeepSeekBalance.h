#pragma once
// The DeepSeek account balance that the balance endpoint reports instead of quota windows:
// when it was read, whether the account can be used, and one display text per accepted
// balance ("12.50 USD"), the digits exactly as the reply gave them. Plain value; parsing is
// pure and runs on any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/Expected.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

struct DeepSeekBalance {
    Date date = 0;
    bool available = false;
    std::vector<std::string> amounts;  // in reply order

    bool operator==(const DeepSeekBalance&) const = default;

    static constexpr size_t kMaxReply = 1048576;
    // A balance text longer than this many bytes is skipped.
    static constexpr size_t kMaxAmount = 32;

    // Reads {"is_available", "balance_infos": [{"currency", "total_balance"}]}, every key
    // required and of its type. Only "USD" and "CNY" entries with a plain decimal balance are
    // kept; every bad reply, including one with no such entry, fails with `missingBalance`.
    static Expected<DeepSeekBalance, SubscriptionIssue> parse(std::string_view body, Date now);
};

}  // namespace korvane
