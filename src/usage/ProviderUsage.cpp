/*
 * Builds the provider rows of a report and keeps nothing between calls. `rows` reduces a source's
 * sessions to a sorted set of lower-cased provider ids, looks each up with `plan` in one constant
 * table and keeps one id per label. An id without an endpoint gets a fixed text. For the others
 * `planDetail` reads the monitor's copied state in a set order: a recorded error, then the
 * DeepSeek balance, then the windows of a connected plan, and last the invitation to connect.
 */
#include "usage/ProviderUsage.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <utility>

namespace korvane {

namespace {

// A usage figure is out of date this many seconds after it was reported.
constexpr double kFreshFor = 900;

// The views point at string literals, so a `Plan` built from a row stays valid after the call that
// returned it.
struct PlanRow {
    std::string_view id;
    std::string_view label;
    std::optional<PlanEndpoint> endpoint;
};

// Ids are written in lower case because `rows` lower-cases a session's provider before the lookup.
// Several ids may share a label, as "kimi-code" and "kimi-for-coding" do, and `rows` then folds
// them into one line.
const std::array<PlanRow, 15>& planTable() {
    static const std::array<PlanRow, 15> table = {{
        {"opencode-go", "OpenCode Go", PlanEndpoint::openCodeGo},
        {"opencode", "OpenCode Zen", std::nullopt},
        {"deepseek", "DeepSeek API", PlanEndpoint::deepSeek},
        {"deepseek-account", "DeepSeek · аккаунт", std::nullopt},
        {"kimi-for-coding", "Kimi Code", PlanEndpoint::kimi},
        {"kimi-code", "Kimi Code", PlanEndpoint::kimi},
        {"minimax-coding-plan", "MiniMax Coding Plan", PlanEndpoint::miniMax},
        {"minimax-cn-coding-plan", "MiniMax Coding Plan CN", PlanEndpoint::miniMaxCN},
        {"minimax-coding-plan-cn", "MiniMax Coding Plan CN", PlanEndpoint::miniMaxCN},
        {"openai", "OpenAI", std::nullopt},
        {"anthropic", "Anthropic", std::nullopt},
        {"minimax", "MiniMax API", std::nullopt},
        {"minimax-cn", "MiniMax API", std::nullopt},
        {"moonshotai", "Moonshot API", std::nullopt},
        {"moonshotai-cn", "Moonshot API", std::nullopt},
    }};
    return table;
}

// Full Unicode lower-casing: an id outside the table is still shown as its lower-cased self.
std::string lowerCased(const std::string& text) {
    // The root locale keeps the result independent of the user's language; Turkish rules, for
    // instance, would turn "I" into a dotless letter and the id would miss the table.
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += separator;
        out += pieces[i];
    }
    return out;
}

std::string planDetail(PlanEndpoint endpoint, const std::string& target,
                       const SubscriptionState& monitor, Date now) {
    // An error wins over any figures still held, so old numbers are not shown as current while the
    // connection fails.
    if (auto issue = monitor.errors.find(target); issue != monitor.errors.end())
        return std::string(message(issue->second));
    if (endpoint == PlanEndpoint::deepSeek && monitor.balance) {
        // At exactly 900 seconds the balance already counts as out of date. With no balance at
        // all, DeepSeek goes on to the general path below.
        if (now - monitor.balance->date >= kFreshFor) return "Устарело";
        return join(monitor.balance->amounts, " · ");
    }
    auto snapshot = monitor.snapshots.find(target);
    auto connected = monitor.endpoint(target);
    // Either Kimi endpoint reports the same plan; the two MiniMax regions are separate plans.
    if (snapshot != monitor.snapshots.end() && connected &&
        (*connected == endpoint || target == sources::kKimi)) {
        std::vector<std::string> pieces;
        // Windows whose reset has passed are left out. If none remains, or the snapshot is 900
        // seconds old or more, the line asks for a refresh instead.
        for (const WindowLimit& window : snapshot->second.quota)
            if (window.reset > now) pieces.push_back(period(window) + " · " + balance(window));
        if (!pieces.empty() && now - snapshot->second.date < kFreshFor) return join(pieces, "   ");
        return "Обновить";
    }
    return "Подключить в «" + target + "»";
}

}  // namespace

std::optional<PlanEndpoint> SubscriptionState::endpoint(const std::string& source) const {
    auto found = connections.find(source);
    if (found == connections.end()) return std::nullopt;
    return found->second;
}

ProviderUsage::Plan ProviderUsage::plan(std::string_view providerId) {
    for (const PlanRow& row : planTable())
        if (row.id == providerId) return {row.label, row.endpoint};
    return {"Другой провайдер", std::nullopt};
}

std::vector<ProviderUsage> ProviderUsage::rows(const std::string& source,
                                               const std::vector<AgentEvent>& sessions,
                                               const std::set<std::string>& visible,
                                               const SubscriptionState& monitor, Date now) {
    std::vector<ProviderUsage> out;
    if (source != sources::kOpenCode && source != sources::kHarness) return out;

    std::set<std::string> ids;  // sorted ascending, in plain byte order
    for (const AgentEvent& session : sessions) {
        std::string id = lowerCased(session.provider);
        if (!id.empty()) ids.insert(std::move(id));
    }

    // Unknown ids all share the label "Другой провайдер", so "abc" and "xyz" together give one
    // row, with id "abc".
    std::set<std::string_view> labels;
    for (const std::string& id : ids) {
        Plan found = plan(id);
        // Only the first id of each label counts, whether or not it gives a row.
        if (!labels.insert(found.label).second) continue;
        if (!found.endpoint) {
            out.push_back({id, std::string(found.label), "Квота не передана", std::nullopt});
            continue;
        }
        std::string target(found.endpoint->source());
        // No row for a plan whose own card is this very report, nor for one whose card is not in
        // the list, since the row would have nowhere to point.
        if (target == source || visible.count(target) == 0) continue;
        out.push_back({id, std::string(found.label),
                       planDetail(*found.endpoint, target, monitor, now), target});
    }
    return out;
}

}  // namespace korvane
