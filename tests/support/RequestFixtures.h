#pragma once
// Hook messages that carry a request, as the relay hands them to the panel model: an
// approval (with or without a command) or a question, asked by one session at a given time.
// Shared by the request-card tests and korvane-shot. Header-only; any thread.

#include <optional>
#include <string>
#include <vector>

#include "bridge/Incoming.h"
#include "bridge/Prompt.h"
#include "core/AgentEvent.h"
#include "core/Json.h"

namespace korvane::testing {

struct RequestShape {
    std::string source = "Claude Code";
    std::string session = "7f3c2a9e-1b4d-4e8a-9c1f-2d3e4f5a6b7c";
    std::string directory = "/home/dev/projects/korvane";
    Date created = 0;
    // An approval: the tool, and the command and other parameters when it has them; with no
    // tool, an approval without an action.
    std::optional<std::string> tool = "Bash";
    std::optional<std::string> command;
    std::optional<std::string> extra;
    std::string body;  // approval: the arguments text; question: the question
    std::vector<std::string> choices;
    bool question = false;
    std::string original;  // the raw payload
};

inline Incoming requestMessage(const RequestShape& shape) {
    Incoming message;
    AgentEvent& event = message.event;
    event.source = shape.source;
    event.session = shape.session;
    event.project = shape.directory;
    event.phase = Phase::waiting;
    event.date = shape.created;
    event.turn = "turn-1";
    Prompt p;
    p.id = Uuid::random();
    p.created = shape.created;
    p.owner = event.id();
    p.body = shape.body;
    p.original = shape.original;
    if (shape.question) {
        p.choices = shape.choices;
        Json options = Json::array();
        for (const std::string& choice : shape.choices)
            options.push_back(Json{{"label", choice}});
        p.originalQuestion = Json{
            {"questions", Json::array({Json{{"question", shape.body}, {"options", options}}})}};
    } else {
        p.isApproval = true;
        if (shape.tool)
            p.action = ApprovalAction{*shape.tool, shape.body, shape.command, shape.extra};
    }
    message.request = p;
    return message;
}

}  // namespace korvane::testing
