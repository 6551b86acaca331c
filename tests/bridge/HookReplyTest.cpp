/*
 * Checks the JSON document that Prompt::answer builds from an answer text, and when it builds
 * none. Small helpers make an approval or a question with a fixed creation time, and reply answers
 * it some seconds later and returns the document as text. Approvals turn into a decision, while
 * questions give back their input with the answer put in. The last test takes its prompt from
 * Incoming::parse instead of a helper.
 */
#include <gtest/gtest.h>

#include "bridge/Incoming.h"
#include "bridge/Prompt.h"
#include "core/Json.h"

namespace korvane {
namespace {

// Both the creation and the answer time derive from this value, so the time limit is tested
// without waiting or reading a clock.
constexpr Date kCreated = 780000000.0;

Prompt approval() {
    Prompt prompt;
    prompt.created = kCreated;
    prompt.isApproval = true;
    prompt.body = "{\n  \"command\": \"ls\"\n}";
    prompt.action = ApprovalAction{"Bash", prompt.body, "ls", std::nullopt};
    return prompt;
}

// The reply is built from originalQuestion, so a test can change the input without touching the
// body or the choices.
Prompt question(Json input) {
    Prompt prompt;
    prompt.created = kCreated;
    prompt.body = "Which database?";
    prompt.choices = {"SQLite", "Postgres"};
    prompt.originalQuestion = std::move(input);
    return prompt;
}

// Comparing text also pins the key order. The default of one second is well within the time limit.
std::optional<std::string> reply(const Prompt& prompt, std::string_view answer, double after = 1) {
    auto document = prompt.answer(answer, kCreated + after);
    return document ? std::optional<std::string>(writeJson(*document)) : std::nullopt;
}

// The match is exact, with no trimming or change of case. A near miss such as "allow " gives no
// document at all, not a denial.
TEST(HookReply, ApprovalsTakeExactlyAllowOrDeny) {
    EXPECT_EQ(reply(approval(), "allow"),
              R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},)"
              R"("hookEventName":"PermissionRequest"}})");
    EXPECT_EQ(reply(approval(), "deny"), R"({"hookSpecificOutput":{"decision":{"behavior":"deny"},)"
                                         R"("hookEventName":"PermissionRequest"}})");
    for (const char* answer : {"Allow", "DENY", "allow ", " deny", "allow\n", "", "yes", "SQLite"})
        EXPECT_FALSE(reply(approval(), answer)) << answer;
}

// The limit itself is already too late: 44.9 seconds gives a document and 45 does not, for both
// kinds of prompt.
TEST(HookReply, AnswersCloseAfter45Seconds) {
    struct Case {
        double after;
        bool document;
    } cases[] = {{0, true}, {44.9, true}, {45, false}, {45.1, false}, {3600, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(reply(approval(), "allow", c.after).has_value(), c.document) << c.after;
        EXPECT_EQ(reply(question({{"questions", Json::array()}}), "SQLite", c.after).has_value(),
                  c.document)
            << c.after;
    }
}

TEST(HookReply, QuestionsReturnTheInputWithOnlyTheNewAnswer) {
    Json input = {{"questions", Json::array({{{"question", "Which database?"}}})},
                  {"answers", {{"Older question?", "old"}, {"Which database?", "stale"}}},
                  {"metadata", {{"source", "cli"}}}};
    Json expected = input;
    // The answers are replaced as a whole, not merged, so both the older question and the stale
    // answer disappear while metadata stays.
    expected["answers"] = {{"Which database?", "  MySQL "}};

    auto document = question(input).answer("  MySQL ", kCreated + 1);
    ASSERT_TRUE(document);
    // The answer needs not be one of the choices, and keeps its spaces.
    EXPECT_EQ(*document, (Json{{"hookSpecificOutput",
                                {{"hookEventName", "PreToolUse"},
                                 {"permissionDecision", "allow"},
                                 {"updatedInput", expected}}}}));
}

TEST(HookReply, QuestionsNeedAnAnswerAndTheirInput) {
    Json input = {{"questions", Json::array()}};
    for (const char* answer : {"", " ", "\n\t ", "\u00A0"})
        EXPECT_FALSE(reply(question(input), answer)) << answer;
    // Without the stored input there is nothing to return, so even a good answer gives no
    // document.
    Prompt lost = question(input);
    lost.originalQuestion.reset();
    EXPECT_FALSE(reply(lost, "SQLite"));
    // "allow" is just an answer text here.
    EXPECT_TRUE(reply(question(input), "allow"));
}

TEST(HookReply, ParsedQuestionAnswersAsTheAgentExpects) {
    Json input = {
        {"questions",
         Json::array({{{"question", "Proceed?"},
                       {"multiSelect", false},
                       {"options", Json::array({{{"label", "Yes"}}, {{"label", "No"}}})}}})}};
    Json payload = {{"session_id", "s-1"},
                    {"hook_event_name", "PreToolUse"},
                    {"tool_name", "AskUserQuestion"},
                    {"tool_input", input},
                    {"tool_use_id", "toolu_1"}};
    auto incoming = Incoming::parse(writeJson(payload), "claude", Interactive::yes, kCreated);
    ASSERT_TRUE(incoming && incoming->request);
    // The question's own text becomes the key of its answer. Object keys come out sorted, while
    // the options keep their order.
    EXPECT_EQ(reply(incoming->request.value(), "Yes"),
              R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow",)"
              R"("updatedInput":{"answers":{"Proceed?":"Yes"},"questions":[{"multiSelect":false,)"
              R"("options":[{"label":"Yes"},{"label":"No"}],"question":"Proceed?"}]}}})");
}

}  // namespace
}  // namespace korvane
