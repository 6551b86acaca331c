/*
 * Reduces a balance reply to display texts in two passes: the first copies the entries and stops
 * at a malformed one, the second filters them by currency and number form. Amounts are checked as
 * text and never converted, so no digit is rounded or lost.
 */
#include "usage/plans/DeepSeekBalance.h"

#include "core/Json.h"

namespace korvane {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// -?[0-9]+(\.[0-9]+)? over the whole text.
bool isPlainDecimal(std::string_view text) {
    size_t at = 0;
    if (at < text.size() && text[at] == '-') ++at;
    size_t digits = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    // At least one digit must come before the point, so "-" and ".5" are refused.
    if (at == digits) return false;
    if (at == text.size()) return true;
    // Exponents and grouping end here: "1e3" and "1,000" both stop at a character that is not a
    // point.
    if (text[at] != '.') return false;
    size_t fraction = ++at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at > fraction && at == text.size();
}

struct Entry {
    std::string currency;
    std::string total;
};

}  // namespace

Expected<DeepSeekBalance, SubscriptionIssue> DeepSeekBalance::parse(std::string_view body,
                                                                    Date now) {
    const auto missing = fail(SubscriptionIssue::missingBalance);
    if (body.size() > kMaxReply) return missing;
    auto root = parseJson(body);
    if (!root || !root->is_object()) return missing;
    auto available = jsonBool(*root, "is_available");
    const Json* infos = jsonMember(*root, "balance_infos");
    if (!available || !infos || !infos->is_array()) return missing;

    // The reply is decoded whole before any entry is judged: one malformed entry fails it.
    std::vector<Entry> entries;
    for (const Json& info : *infos) {
        auto currency = jsonString(info, "currency");
        auto total = jsonString(info, "total_balance");
        if (!currency || !total) return missing;
        entries.push_back({std::move(*currency), std::move(*total)});
    }

    // An account marked unavailable still gives a result, as long as one balance is accepted.
    DeepSeekBalance out{now, *available, {}};
    for (const Entry& entry : entries) {
        if (entry.currency != "USD" && entry.currency != "CNY") continue;
        // "110.00" with "CNY" becomes "110.00 CNY"; an unusable amount is skipped without failing
        // its neighbours.
        if (entry.total.size() > kMaxAmount || !isPlainDecimal(entry.total)) continue;
        out.amounts.push_back(entry.total + " " + entry.currency);
    }
    if (out.amounts.empty()) return missing;
    return out;
}

}  // namespace korvane
