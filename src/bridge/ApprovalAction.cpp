// ApprovalAction: what an approval would run, read from the tool input.

#include "bridge/Prompt.h"
#include "core/Text.h"

namespace korvane {
namespace {

// The tools whose whole meaning is the command they run.
bool isShellTool(std::string_view tool) {
    // ASCII folding is enough: no other character lower-cases into these names' letters.
    std::string lower = asciiLowercased(tool);
    return lower == "bash" || lower == "shell" || lower == "exec_command" || lower == "powershell";
}

bool longerThan(const std::string& text, size_t characters) {
    // A text of no more bytes than the limit cannot have more characters.
    return text.size() > characters && graphemeCount(text, characters) > characters;
}

}  // namespace

bool ApprovalAction::hasValue(const Json* value) {
    if (!value || value->is_null()) return false;
    if (value->is_string()) return !isBlank(value->get_ref<const std::string&>());
    if (value->is_object() || value->is_array()) {
        for (const Json& element : *value)
            if (hasValue(&element)) return true;
        return false;
    }
    return true;
}

std::optional<std::string> ApprovalAction::json(const Json& object) {
    if (!object.is_object() || object.empty()) return std::nullopt;
    // nlohmann's objects are sorted by key bytes and it never escapes "/".
    return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<ApprovalAction> ApprovalAction::make(std::string_view tool, const Json& input,
                                                   std::string_view provider) {
    if (!input.is_object() || !hasValue(&input)) return std::nullopt;
    std::optional<std::string> arguments = json(input);
    if (!arguments || longerThan(*arguments, kMaxArguments)) return std::nullopt;

    ApprovalAction action;
    action.tool = std::string(tool);
    action.arguments = std::move(*arguments);

    // DeepSeek Harness wraps the tool's own input in "arguments".
    const Json* nested = provider == "dsh" ? jsonMember(input, "arguments") : nullptr;
    if (nested && !nested->is_object()) nested = nullptr;
    const Json& commandSource = nested ? *nested : input;

    const Json* command = jsonMember(commandSource, "command");
    const Json* cmd = jsonMember(commandSource, "cmd");
    if (command && cmd) return std::nullopt;
    if (command || cmd) {
        const Json& value = command ? *command : *cmd;
        if (!value.is_string() || !hasValue(&value)) return std::nullopt;
        action.command = value.get<std::string>();

        Json rest = commandSource;
        rest.erase(command ? "command" : "cmd");
        if (nested) {
            Json whole = input;
            if (rest.empty())
                whole.erase("arguments");
            else
                whole["arguments"] = std::move(rest);
            action.extra = json(whole);
        } else {
            action.extra = json(rest);
        }
        return action;
    }

    if (isShellTool(tool)) {
        // OpenCode asks for shell permissions by pattern, without the command itself.
        bool described = provider == "opencode" && (hasValue(jsonMember(input, "patterns")) ||
                                                    hasValue(jsonMember(input, "metadata")));
        if (!described) return std::nullopt;
    }
    return action;
}

}  // namespace korvane
