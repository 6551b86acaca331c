/*
 * Checks how the JSON input of a tool call becomes an ApprovalAction, and which inputs give none.
 * A table of cases goes through make first, to show where the command is taken from, what is left
 * over as extra, and how the tool and the provider change the outcome. The two tests after it look
 * at the arguments text, its layout and its length limit, and the last one calls the content
 * check, hasValue, by itself. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "bridge/Prompt.h"
#include "core/Json.h"
#include "core/Text.h"

namespace korvane {
namespace {

// What make must return when a case gives an action. A nullopt field means that the action must
// leave that field unset, which is not the same as an empty string.
struct Expected {
    std::optional<std::string> command;
    std::optional<Json> extra;  // compared as JSON, whatever the white space
};

// A command is kept with its spaces, and its key is taken out of extra. A blank or non-string
// command rejects the input even when other members have content. Shell tools need a command,
// except that opencode may send patterns or metadata with content instead. For dsh, an object
// under "arguments" is the only place searched, so {"arguments": {"path": "."}, "command": "ls"}
// gives no action; once its cmd is removed, an emptied "arguments" is dropped from extra too.
TEST(ApprovalAction, CommandAndExtraComeFromTheInput) {
    struct Case {
        const char* name;
        const char* tool;
        Json input;
        const char* provider;
        std::optional<Expected> expected;  // nullopt: no action
    } cases[] = {
        {"lone command", "Bash", {{"command", "ls"}}, "claude", Expected{"ls", std::nullopt}},
        {"command beside one member",
         "Bash",
         {{"command", "make"}, {"timeout", 60}},
         "claude",
         Expected{"make", Json{{"timeout", 60}}}},
        {"cmd", "exec_command", {{"cmd", " ls "}}, "codex", Expected{" ls ", std::nullopt}},
        {"both keys", "Bash", {{"command", "ls"}, {"cmd", "ls"}}, "claude", std::nullopt},
        {"blank command", "Bash", {{"command", " \n"}, {"x", 1}}, "claude", std::nullopt},
        {"numeric command", "Run", {{"command", 5}}, "claude", std::nullopt},
        {"null command", "Run", {{"command", nullptr}, {"x", 1}}, "claude", std::nullopt},
        {"other tool without command",
         "Edit",
         {{"file_path", "/a.txt"}},
         "claude",
         Expected{std::nullopt, std::nullopt}},
        {"number is content",
         "Edit",
         {{"line", 0}},
         "claude",
         Expected{std::nullopt, std::nullopt}},
        {"bash without command", "bash", {{"description", "x"}}, "claude", std::nullopt},
        {"BASH without command", "BASH", {{"description", "x"}}, "codex", std::nullopt},
        {"Shell without command", "Shell", {{"description", "x"}}, "codex", std::nullopt},
        {"exec_command without command", "exec_command", {{"x", 1}}, "codex", std::nullopt},
        {"PowerShell without command", "PowerShell", {{"x", 1}}, "codex", std::nullopt},
        {"opencode bash with patterns",
         "bash",
         {{"patterns", Json::array({"git *"})}},
         "opencode",
         Expected{std::nullopt, std::nullopt}},
        {"opencode bash with metadata",
         "Bash",
         {{"metadata", {{"k", "v"}}}},
         "opencode",
         Expected{std::nullopt, std::nullopt}},
        {"opencode bash with blank patterns",
         "bash",
         {{"patterns", Json::array({" "})}, {"title", "x"}},
         "opencode",
         std::nullopt},
        {"patterns count only for opencode",
         "bash",
         {{"patterns", Json::array({"git *"})}},
         "claude",
         std::nullopt},
        {"dsh nested cmd alone beside a member",
         "shell",
         {{"arguments", {{"cmd", "ls"}}}, {"description", "list"}},
         "dsh",
         Expected{"ls", Json{{"description", "list"}}}},
        {"dsh nested cmd beside a nested member",
         "shell",
         {{"arguments", {{"cmd", "ls"}, {"cwd", "/"}}}, {"description", "list"}},
         "dsh",
         Expected{"ls", Json{{"arguments", {{"cwd", "/"}}}, {"description", "list"}}}},
        {"dsh nested cmd alone",
         "shell",
         {{"arguments", {{"cmd", "ls"}}}},
         "dsh",
         Expected{"ls", std::nullopt}},
        {"dsh nested source hides an outer command",
         "shell",
         {{"arguments", {{"path", "."}}}, {"command", "ls"}},
         "dsh",
         std::nullopt},
        {"dsh arguments that are not an object",
         "shell",
         {{"arguments", "-la"}, {"command", "ls"}},
         "dsh",
         Expected{"ls", Json{{"arguments", "-la"}}}},
        {"nesting counts only for dsh",
         "shell",
         {{"arguments", {{"cmd", "ls"}}}},
         "codex",
         std::nullopt},
        {"empty input", "Edit", Json::object(), "claude", std::nullopt},
        {"input without content",
         "Edit",
         {{"a", nullptr}, {"b", {{"c", " "}}}},
         "claude",
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto action = ApprovalAction::make(c.tool, c.input, c.provider);
        // ASSERT, because the lines below dereference both sides. It leaves the whole test, so
        // rows after a failing one are not run.
        ASSERT_EQ(action.has_value(), c.expected.has_value()) << c.name;
        if (!action) continue;
        EXPECT_EQ(action->tool, c.tool) << c.name;
        // The arguments hold the whole input, including the command that is also given separately.
        // Parsing them back keeps this check free of layout.
        EXPECT_EQ(parseJson(action->arguments), c.input) << c.name;
        EXPECT_EQ(action->command, c.expected->command) << c.name;
        ASSERT_EQ(action->extra.has_value(), c.expected->extra.has_value()) << c.name;
        if (action->extra) {
            EXPECT_EQ(parseJson(*action->extra), c.expected->extra) << c.name;
        }
    }
}

TEST(ApprovalAction, ArgumentsArePrettySortedAndKeepSlashes) {
    Json input = {{"path", "src/a/b.txt"}, {"b", 1}, {"a", "жук"}, {"B", true}};
    auto action = ApprovalAction::make("Edit", input, "claude");
    ASSERT_TRUE(action);
    const std::string& text = action->arguments;
    EXPECT_NE(text.find("src/a/b.txt"), std::string::npos);
    EXPECT_NE(text.find("жук"), std::string::npos);
    // Only the layout can supply a line break, since no string in the input has one.
    EXPECT_NE(text.find('\n'), std::string::npos);
    // Byte order of keys: "B" < "a" < "b" < "path".
    size_t B = text.find("\"B\""), a = text.find("\"a\""), b = text.find("\"b\""),
           path = text.find("\"path\"");
    // The searches include the quotes, so the letters in "src/a/b.txt" are not mistaken for keys.
    EXPECT_LT(B, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, path);
}

TEST(ApprovalAction, ArgumentsOfMoreThan16000CharactersGiveNoAction) {
    // Two-byte letters: the limit is on characters, not bytes.
    auto input = [](size_t letters) {
        std::string text;
        for (size_t i = 0; i < letters; ++i)
            text += "ж";
        return Json{{"command", text}};
    };
    auto base = ApprovalAction::make("Bash", input(100), "claude");
    ASSERT_TRUE(base);
    // Whatever surrounds the letters costs the same for any number of them, so one short sample is
    // enough to measure it. If it takes 19 characters, 15981 letters fit and 15982 are refused.
    size_t overhead = graphemeCount(base->arguments) - 100;
    size_t fits = ApprovalAction::kMaxArguments - overhead;

    auto longest = ApprovalAction::make("Bash", input(fits), "claude");
    ASSERT_TRUE(longest);
    // The number is written out to pin the value of kMaxArguments, and it shows that a text of
    // exactly that length is still accepted.
    EXPECT_EQ(graphemeCount(longest->arguments), 16000u);
    EXPECT_GT(longest->arguments.size(), 16000u);
    EXPECT_FALSE(ApprovalAction::make("Bash", input(fits + 1), "claude"));
}

// Null, blank strings and containers holding nothing else have no content, while 0 and false do.
// Blank includes the wide space U+3000. The last two rows differ only in {"c": 1} inside the
// array, which is enough to make the whole value count.
TEST(ApprovalAction, HasValueLooksForContentAtAnyDepth) {
    struct Case {
        Json value;
        bool content;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {" \t\n\u3000", false},
        {" x ", true},
        {0, true},
        {false, true},
        {Json::object(), false},
        {Json::array(), false},
        {{{"a", nullptr}, {"b", Json::array({"", Json::object()})}}, false},
        {{{"a", nullptr}, {"b", Json::array({"", {{"c", 1}}})}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApprovalAction::hasValue(&c.value), c.content) << c.value.dump();
    // A null pointer is a separate case from the first row, where the pointer leads to a JSON
    // null.
    EXPECT_FALSE(ApprovalAction::hasValue(nullptr));
}

}  // namespace
}  // namespace korvane
