#pragma once
// A pending request from an agent (an approval of a tool call, or a question) and the reply
// document that answers it. Plain values: the hook parser makes them on the relay's queue and
// hands them over by value; the panel model owns its copies on the main thread and fills the
// routing fields. Every function here is pure (time comes in as an argument, `Uuid::random`
// draws from the kernel) and may be called from any thread.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/Json.h"

namespace korvane {

// A random (version 4) UUID identifying a request in the panel.
struct Uuid {
    std::array<uint8_t, 16> bytes{};

    static Uuid random();
    // Lower-case 8-4-4-4-12 hexadecimal form.
    std::string text() const;
    auto operator<=>(const Uuid&) const = default;
};

// What an approval would run, taken from the tool call's input.
struct ApprovalAction {
    std::string tool;                    // the tool name as received
    std::string arguments;               // the whole input as JSON text (see `json`)
    std::optional<std::string> command;  // from "command" or "cmd"
    std::optional<std::string> extra;    // the other input fields beside the command, as JSON text

    bool operator==(const ApprovalAction&) const = default;

    // Longest `arguments` text, in characters.
    static constexpr size_t kMaxArguments = 16000;

    // No value when the input holds no content, its text is too long, or a command is
    // ambiguous, blank or (for a shell tool) missing. `input` is the tool input object;
    // for provider "dsh" a nested "arguments" object carries the command.
    static std::optional<ApprovalAction> make(std::string_view tool, const Json& input,
                                              std::string_view provider);
    // Whether a value holds content: null or missing (nullptr) does not, a string only when
    // not blank, an object or list when any of its values does, anything else always.
    static bool hasValue(const Json* value);
    // Pretty-printed text with sorted keys and "/" unescaped; no value for an empty object.
    static std::optional<std::string> json(const Json& object);
};

struct Prompt {
    Uuid id;
    Date created = 0;   // the request can be answered until created + kAnswerWindow
    std::string owner;  // session key of the asking session
    std::string body;   // approval: the action's arguments; question: the question text
    std::vector<std::string> choices;  // question: unique, non-blank labels in order
    bool isApproval = false;
    std::optional<ApprovalAction> action;  // approvals only
    std::string original;                  // the payload as UTF-8 text, repaired
    // Empty from the parser; the panel model fills them when it queues the request.
    std::string source;
    std::string session;
    std::string directory;
    std::optional<Json> originalQuestion;  // questions only: the tool input object
    std::optional<std::string> toolID;

    bool operator==(const Prompt&) const = default;

    static constexpr double kAnswerWindow = 45;

    // The reply document for an answer, to be written with writeJson; no value when the
    // window has passed or the answer does not fit ("allow"/"deny" exactly for an approval,
    // any non-blank text for a question). No value means: hand the decision back.
    std::optional<Json> answer(std::string_view text, Date now) const;
};

}  // namespace korvane
