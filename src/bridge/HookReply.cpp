// The reply documents of Prompt::answer: the same JSON for every agent.

#include "bridge/Prompt.h"
#include "core/Text.h"

namespace korvane {

std::optional<Json> Prompt::answer(std::string_view text, Date now) const {
    if (!(now < created + kAnswerWindow)) return std::nullopt;

    Json output = Json::object();
    if (isApproval) {
        // Exact words only: anything else must not pass for a decision.
        if (text != "allow" && text != "deny") return std::nullopt;
        output["hookEventName"] = "PermissionRequest";
        output["decision"] = Json::object();
        output["decision"]["behavior"] = std::string(text);
    } else {
        if (isBlank(text) || !originalQuestion || !originalQuestion->is_object())
            return std::nullopt;
        Json updated = *originalQuestion;
        Json answers = Json::object();
        answers[body] = std::string(text);  // as typed, not trimmed
        updated["answers"] = std::move(answers);
        output["hookEventName"] = "PreToolUse";
        output["permissionDecision"] = "allow";
        output["updatedInput"] = std::move(updated);
    }
    Json reply = Json::object();
    reply["hookSpecificOutput"] = std::move(output);
    return reply;
}

}  // namespace korvane
