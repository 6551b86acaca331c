#pragma once
// Small builders shared by the session-reading tests: a change set naming one source, a
// JSON value as one log line, a session event and an approval hook message. Header-only; any
// thread.

#include <string>
#include <utility>

#include "bridge/Incoming.h"
#include "core/Json.h"
#include "sessions/SourceChanges.h"

namespace korvane::testing {

// A change set that asks for a full read of `source` alone.
inline SourceChanges only(const std::string& source) {
    SourceChanges c;
    c.sources = {source};
    return c;
}

// `value` written compactly, as one line of a log.
inline std::string line(const Json& value) {
    return writeJson(value) + "\n";
}

// A session of `source` as a reader hands it: `phase` at `date`, titled "task <id>".
inline AgentEvent sessionEvent(std::string id, Phase phase, Date date,
                               std::string source = "Codex") {
    AgentEvent e;
    e.source = std::move(source);
    e.session = std::move(id);
    e.phase = phase;
    e.date = date;
    e.title = "task " + e.session;
    return e;
}

// A "Bash ls" approval asked by `event`'s session at `created`.
inline Incoming approvalRequest(AgentEvent event, Date created) {
    Incoming message;
    message.event = std::move(event);
    Prompt p;
    p.id = Uuid::random();
    p.created = created;
    p.owner = message.event.id();
    p.body = "ls";
    p.isApproval = true;
    p.action = ApprovalAction{"Bash", p.body, p.body, std::nullopt};
    message.request = p;
    return message;
}

}  // namespace korvane::testing
