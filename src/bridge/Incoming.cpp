/*
 * Turns the JSON of one hook message into a session event and, where possible, a request. `parse`
 * checks the identifying fields, sends "custom" messages to parseCustom, and otherwise lets
 * classify choose a phase and one Effect, which decides what more is taken from the payload. A
 * request built by approvalRequest or questionRequest is incomplete until the end of `parse` adds
 * its id, time, owner, tool id and original text. Failing an early check gives no value, whereas
 * failing to build a request still gives the event.
 */
#include "bridge/Incoming.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/Json.h"
#include "core/Phase.h"
#include "core/Text.h"

namespace korvane {
namespace {

using std::nullopt;

// What `parse` does for an event beyond setting the phase; a row carries exactly one.
enum class Effect { none, approval, question, lastMessage, completesTool };

struct Row {
    Phase phase;
    Effect effect;
};

std::optional<Row> classify(std::string_view event, std::string_view provider,
                            std::string_view tool) {
    if (event == "PermissionRequest") return Row{Phase::waiting, Effect::approval};
    // Must stand before the general "PreToolUse" test below, which would report the question as
    // running. The same tool name from another provider does fall through to that test.
    if (event == "PreToolUse" && provider == "claude" && tool == "AskUserQuestion")
        return Row{Phase::waiting, Effect::question};
    if (event == "SessionStart" || event == "SessionEnd") return Row{Phase::idle, Effect::none};
    if (event == "Stop") return Row{Phase::done, Effect::lastMessage};
    if (event == "StopFailure") return Row{Phase::failed, Effect::none};
    if (event == "Interrupt") return Row{Phase::interrupted, Effect::none};
    if (event == "Notification") return Row{Phase::waiting, Effect::none};
    if (event == "UserPromptSubmit" || event == "PreToolUse")
        return Row{Phase::running, Effect::none};
    if (event == "PostToolUse") return Row{Phase::running, Effect::completesTool};
    // An unknown event name makes `parse` drop the whole message.
    return nullopt;
}

// A present "tool_use_id" decides alone, even when it is not a string.
std::optional<std::string> toolCallId(const Json& payload) {
    if (const Json* id = jsonMember(payload, "tool_use_id")) return jsonString(*id);
    return jsonString(payload, "request_id");
}

// A missing key gives an empty string, so display fields never cause a message to be refused.
std::string previewOf(const Json& payload, std::string_view key) {
    std::optional<std::string> text = jsonString(payload, key);
    return text ? preview(*text) : std::string();
}

// Accepts only what one reply can answer: a single question with one answer. Anything else gives
// no request rather than a partial one, and `parse` then refers the user to the agent.
std::optional<Prompt> questionRequest(const Json& input) {
    const Json* questions = jsonMember(input, "questions");
    if (!questions || !questions->is_array() || questions->size() != 1) return nullopt;
    const Json& question = questions->front();
    if (!question.is_object()) return nullopt;

    std::optional<std::string> text = jsonString(question, "question");
    if (!text || isBlank(*text)) return nullopt;
    // Only single answers can be given in the panel.
    if (const Json* multiSelect = jsonMember(question, "multiSelect")) {
        // An absent flag means a single answer, but a present one that is not a boolean is refused
        // like `true`.
        std::optional<bool> flag = jsonBool(*multiSelect);
        if (!flag || *flag) return nullopt;
    }

    // Options may be missing, which leaves a question without choices; one bad option refuses the
    // whole question.
    std::vector<std::string> labels;
    if (const Json* options = jsonMember(question, "options")) {
        if (!options->is_array()) return nullopt;
        for (const Json& option : *options) {
            if (!option.is_object()) return nullopt;
            std::optional<std::string> label = jsonString(option, "label");
            if (!label || isBlank(*label)) return nullopt;
            // The answer goes back as plain text, so two equal labels could not be told apart.
            if (std::find(labels.begin(), labels.end(), *label) != labels.end()) return nullopt;
            labels.push_back(std::move(*label));
        }
    }

    Prompt request;
    // Kept exactly as received, because Prompt::answer uses the body as the key of the answer.
    request.body = std::move(*text);
    request.choices = std::move(labels);
    request.isApproval = false;
    // The entire tool input is kept: Prompt::answer copies it and adds "answers" to the copy.
    request.originalQuestion = input;
    return request;
}

std::optional<Prompt> approvalRequest(const std::string& tool, const Json& input,
                                      std::string_view provider) {
    // Input that ApprovalAction cannot present in full, such as arguments over its size limit,
    // gives no request.
    std::optional<ApprovalAction> action = ApprovalAction::make(tool, input, provider);
    if (!action) return nullopt;
    Prompt request;
    // Copied before `action` is moved from below; the other order would read an emptied action.
    request.body = action->arguments;
    request.isApproval = true;
    request.action = std::move(action);
    return request;
}

// Agents reported from outside name themselves and their phase.
std::optional<Incoming> parseCustom(const Json& payload, std::string session, Date now) {
    std::optional<std::string> agent = jsonString(payload, "agent");
    // The name becomes a source: it must not pass for a built-in one, nor break the
    // "source:session" key.
    if (!agent || agent->empty() ||
        graphemeCount(*agent, Incoming::kMaxAgentName) > Incoming::kMaxAgentName ||
        agent->find(':') != std::string::npos || preview(*agent) != *agent ||
        AgentEvent::isBuiltIn(*agent))
        return nullopt;
    std::optional<std::string> type = jsonString(payload, "type");
    // A type that names no known phase refuses the message, as there is no default.
    std::optional<Phase> phase = type ? phaseFromRaw(*type) : nullopt;
    if (!phase) return nullopt;

    // No request or completed tool is set on this path, and a waiting agent keeps the detail it
    // sent.
    Incoming incoming;
    AgentEvent& event = incoming.event;
    event.source = std::move(*agent);
    event.session = std::move(session);
    event.date = now;
    event.phase = *phase;
    event.turn = jsonString(payload, "turn_id").value_or("");
    event.title = previewOf(payload, "title");
    event.detail = previewOf(payload, "detail");
    return incoming;
}

}  // namespace

std::optional<Incoming> Incoming::parse(std::string_view bytes, std::string_view provider,
                                        Interactive interactive, Date now) {
    std::optional<Json> document = parseJson(bytes);
    if (!document || !document->is_object()) return nullopt;
    const Json& payload = *document;

    std::optional<std::string> session = jsonString(payload, "session_id");
    // Session ids are refused when blank or too long, never shortened, since two cut ids could
    // become the same.
    if (!session || isBlank(*session) || graphemeCount(*session, kMaxSessionId) > kMaxSessionId)
        return nullopt;

    // Leaves before the provider lookup, so custom messages need no "hook_event_name".
    if (provider == "custom") return parseCustom(payload, std::move(*session), now);

    std::optional<std::string_view> source = sources::fromProviderWord(provider);
    if (!source) return nullopt;
    std::optional<std::string> eventName = jsonString(payload, "hook_event_name");
    if (!eventName) return nullopt;
    // The OpenCode and DeepSeek Harness scripts forward only these two, always with an id.
    if (provider == "opencode" || provider == "dsh") {
        if (*eventName != "PermissionRequest" && *eventName != "PostToolUse") return nullopt;
        std::optional<std::string> id = jsonString(payload, "tool_use_id");
        if (!id || isBlank(*id)) return nullopt;
    }

    // A missing name becomes empty: the event still counts, but `approvable` below turns false.
    std::string tool = jsonString(payload, "tool_name").value_or("");
    const Json* input = jsonMember(payload, "tool_input");
    // Input of another type is treated as absent, which rules out a request but not the event.
    if (input && !input->is_object()) input = nullptr;
    std::optional<Row> row = classify(*eventName, provider, tool);
    if (!row) return nullopt;

    Incoming incoming;
    AgentEvent& event = incoming.event;
    event.source = std::string(*source);
    event.session = std::move(*session);
    event.date = now;
    event.phase = row->phase;
    event.turn = jsonString(payload, "turn_id").value_or("");
    event.project = jsonString(payload, "cwd").value_or("");
    event.title = previewOf(payload, "prompt");
    event.model = jsonString(payload, "model").value_or("");
    // A starting value; the last-message effect and the waiting case below replace it.
    event.detail = preview(tool);
    // Only an id shaped like a UUID is put into the link.
    if (provider == "codex" && isUuid(event.session))
        event.destination = "codex://threads/" + event.session;
    else if (provider == "dsh")
        event.destination = "dsh://open";

    std::optional<std::string> toolID = toolCallId(payload);
    // A request needs a client waiting for the reply and a payload within the limit. The tool name
    // must come through preview unchanged, so the user decides on the full name and not a
    // shortened one. A missing tool id is allowed, a blank one is not.
    bool approvable = interactive == Interactive::yes && bytes.size() <= kMaxRequestPayload &&
                      !tool.empty() && preview(tool) == tool && !(toolID && isBlank(*toolID));

    std::optional<Prompt>& request = incoming.request;
    switch (row->effect) {
        case Effect::approval:
            if (approvable && input) request = approvalRequest(tool, *input, provider);
            break;
        case Effect::question:
            if (approvable && input) request = questionRequest(*input);
            break;
        case Effect::lastMessage:
            // Replaces the tool name even when the message is absent, leaving the detail empty.
            event.detail = previewOf(payload, "last_assistant_message");
            break;
        case Effect::completesTool:
            incoming.completedTool = toolID;
            break;
        case Effect::none:
            break;
    }
    // The agent shows its own prompt when the panel cannot.
    if (event.phase == Phase::waiting && !request && interactive == Interactive::yes)
        event.detail = std::string(kContinueInAgent);

    // Runs last because the owner comes from event.id(), which needs the final source and session.
    // `created` starts the window in which Prompt::answer accepts a reply.
    if (request) {
        request->id = Uuid::random();
        request->created = now;
        request->owner = event.id();
        request->toolID = std::move(toolID);
        request->original = repairUtf8(bytes);
    }
    return incoming;
}

}  // namespace korvane
