/*
 * Checks how a raw hook payload and a provider word become an event, an optional request and an
 * optional completed tool id. Cases start from a JSON object built by the hook and question
 * helpers, which is changed field by field, serialized, and parsed with a fixed time so that
 * results compare exactly. Three outcomes are kept apart throughout: the message is rejected, it
 * is accepted without a request, or it is accepted with one. A waiting event that loses its
 * request in an interactive call must carry the continue text as its detail, and many tables check
 * that pairing.
 */
#include "bridge/Incoming.h"

#include <gtest/gtest.h>

#include "core/Json.h"
#include "core/Text.h"

namespace korvane {
namespace {

// Passed as the current time to each parse, so the event date and the request's creation time can
// be compared for equality.
constexpr Date kNow = 780000000.0;
// Its lower-case UUID form matters: the link tests expect a thread link for it, and none once a
// space is put in front.
constexpr const char* kUuidSession = "0195f3a2-7c41-7d12-9a3b-4c5d6e7f8091";
// Held as std::string so it can sit in case tables and conditional expressions beside ordinary
// strings.
const std::string kContinue(Incoming::kContinueInAgent);

// Serializes first, so the parser gets text just as it would from a hook. Cases that need damaged
// bytes, an exact size or the original text call Incoming::parse themselves.
std::optional<Incoming> parse(const Json& payload, std::string_view provider,
                              Interactive interactive = Interactive::yes) {
    return Incoming::parse(writeJson(payload), provider, interactive, kNow);
}

// Wraps one question in the list form that the tool input uses. With no extra fields it is a valid
// two-option question, so a case that changes one field tests that field alone.
Json question(Json fields) {
    Json q = {{"question", "Which database?"},
              {"options", Json::array({{{"label", "SQLite"}}, {{"label", "Postgres"}}})}};
    // The update is shallow: a given "options" value replaces both default labels rather than
    // adding to them.
    q.update(fields);
    return Json{{"questions", Json::array({q})}};
}

// A hook call as the agents send it; `fields` are added or replace the defaults.
Json hook(std::string_view event, Json fields = Json::object()) {
    // These defaults form an approvable shell call, so a case that loses its request does so
    // because of the field it changed.
    Json payload = {{"session_id", "s-1"},
                    {"hook_event_name", event},
                    {"tool_name", "Bash"},
                    {"tool_input", {{"command", "ls -la"}}},
                    {"tool_use_id", "call-1"}};
    // Also shallow, and applied last: a new "tool_input" drops the default command, and fields may
    // even replace the event name given as the first argument.
    payload.update(fields);
    return payload;
}

// Pads a payload with an extra member until it serializes to exactly `size` bytes.
std::string payloadOfSize(Json payload, size_t size) {
    // The empty member goes in before measuring, so its key, quotes and comma are already counted
    // and each 'x' then adds exactly one byte. If the base is 150 bytes and 300 are wanted, 150
    // letters are added. The wanted size must not be below the base, because the unsigned
    // subtraction would wrap.
    payload["pad"] = "";
    size_t base = writeJson(payload).size();
    payload["pad"] = std::string(size - base, 'x');
    return writeJson(payload);
}

// Separates a limit on characters from one on bytes or code points: clusters(160) is 160
// characters but 320 code points and 480 bytes.
std::string clusters(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += "e\xCC\x81";  // e + combining acute: one character, three bytes
    return text;
}

// Folds the optional request and its approval flag into one value, so a table row can state the
// expected outcome in a single column.
enum class Ask { none, approval, question };

Ask askOf(const Incoming& incoming) {
    if (!incoming.request) return Ask::none;
    return incoming.request->isApproval ? Ask::approval : Ask::question;
}

// Runs each event row against each of the four providers. The two built-in providers have their
// own phase columns, while the relayed ones accept just the rows marked as relayed.
TEST(Incoming, EveryProviderAndEventRowGivesItsPhaseAndRequest) {
    struct Row {
        const char* event;
        const char* tool;
        Json input;
        std::optional<Phase> codex, claude;  // nullopt: rejected
        Ask codexAsk, claudeAsk;
        bool relayed;  // accepted from "opencode" and "dsh" too
    };
    Json bash = {{"command", "ls -la"}};
    // The question is well formed, so the row that uses it shows the provider difference alone:
    // one provider turns it into a request, the other reports a running tool.
    Json ask = question(Json::object());
    const Row rows[] = {
        {"PermissionRequest", "Bash", bash, Phase::waiting, Phase::waiting, Ask::approval,
         Ask::approval, true},
        {"PreToolUse", "AskUserQuestion", ask, Phase::running, Phase::waiting, Ask::none,
         Ask::question, false},
        {"PreToolUse", "Bash", bash, Phase::running, Phase::running, Ask::none, Ask::none, false},
        {"PostToolUse", "Bash", bash, Phase::running, Phase::running, Ask::none, Ask::none, true},
        {"SessionStart", "Bash", bash, Phase::idle, Phase::idle, Ask::none, Ask::none, false},
        {"SessionEnd", "Bash", bash, Phase::idle, Phase::idle, Ask::none, Ask::none, false},
        {"Stop", "Bash", bash, Phase::done, Phase::done, Ask::none, Ask::none, false},
        {"StopFailure", "Bash", bash, Phase::failed, Phase::failed, Ask::none, Ask::none, false},
        {"Interrupt", "Bash", bash, Phase::interrupted, Phase::interrupted, Ask::none, Ask::none,
         false},
        {"Notification", "Bash", bash, Phase::waiting, Phase::waiting, Ask::none, Ask::none, false},
        {"UserPromptSubmit", "Bash", bash, Phase::running, Phase::running, Ask::none, Ask::none,
         false},
        {"SubagentStop", "Bash", bash, std::nullopt, std::nullopt, Ask::none, Ask::none, false},
        {"permissionrequest", "Bash", bash, std::nullopt, std::nullopt, Ask::none, Ask::none,
         false},
    };
    struct Provider {
        const char* word;
        const char* source;
    } providers[] = {{"codex", "Codex"},
                     {"claude", "Claude Code"},
                     {"opencode", "OpenCode"},
                     {"dsh", "DeepSeek Harness"}};
    for (const Row& row : rows) {
        for (const Provider& provider : providers) {
            std::string word = provider.word;
            bool builtInHooks = word == "codex" || word == "claude";
            // Only "claude" reads its own column. The others share the codex column, but the
            // relayed two get nullopt unless the row is relayed: "Stop" from "dsh" must be
            // rejected, while "PostToolUse" from "dsh" must be running.
            std::optional<Phase> phase =
                word == "claude" ? row.claude
                                 : (builtInHooks || row.relayed ? row.codex : std::nullopt);
            // For a relayed provider this value matters only on accepted rows, since rejected ones
            // leave the loop body before it is compared.
            Ask expectedAsk = word == "claude" ? row.claudeAsk : row.codexAsk;
            SCOPED_TRACE(std::string(row.event) + " " + row.tool + " from " + word);

            auto incoming =
                parse(hook(row.event, {{"tool_name", row.tool}, {"tool_input", row.input}}), word);
            // Must be an assertion that ends the test, because the lines below dereference both
            // optionals once one of them is known to be set.
            ASSERT_EQ(incoming.has_value(), phase.has_value());
            if (!incoming) continue;
            EXPECT_EQ(incoming->event.source, provider.source);
            EXPECT_EQ(incoming->event.phase, *phase);
            EXPECT_EQ(askOf(*incoming), expectedAsk);
            // The tool call id is reported as completed for "PostToolUse" alone, although each
            // payload here carries the same id.
            EXPECT_EQ(incoming->completedTool, std::string(row.event) == "PostToolUse"
                                                   ? std::optional<std::string>("call-1")
                                                   : std::nullopt);
            // In this table the condition holds for "Notification" from the two built-in
            // providers: it waits for the user but offers nothing to answer.
            if (*phase == Phase::waiting && !incoming->request) {
                EXPECT_EQ(incoming->event.detail, kContinue);
            }
        }
    }
}

// Compares the event as a whole and then the request field by field, so a value that lands in the
// wrong place shows up.
TEST(Incoming, EventAndRequestCarryEveryFieldOfTheMessage) {
    // The tool input has a "cwd" of its own, "/", to show that the project is taken from the
    // top-level member and not from the tool's arguments.
    Json payload = hook("PermissionRequest", {{"session_id", kUuidSession},
                                              {"turn_id", "turn-7"},
                                              {"cwd", "/home/u/project"},
                                              {"prompt", "  fix\n the   build "},
                                              {"model", " gpt-5 "},
                                              {"tool_input", {{"command", "make"}, {"cwd", "/"}}}});
    // Kept in a variable because the request must hold exactly this text as its original.
    std::string bytes = writeJson(payload);
    auto incoming = Incoming::parse(bytes, "codex", Interactive::yes, kNow);
    ASSERT_TRUE(incoming);

    AgentEvent expected;
    expected.source = "Codex";
    expected.session = kUuidSession;
    expected.date = kNow;
    expected.phase = Phase::waiting;
    expected.turn = "turn-7";
    expected.project = "/home/u/project";
    // The title comes from the prompt with its ends trimmed and each run of spaces or line breaks
    // reduced to one space.
    expected.title = "fix the build";
    expected.model = " gpt-5 ";  // taken as it is
    expected.detail = "Bash";
    expected.destination = std::string("codex://threads/") + kUuidSession;
    EXPECT_EQ(incoming->event, expected);
    EXPECT_FALSE(incoming->completedTool);

    ASSERT_TRUE(incoming->request);
    const Prompt& request = *incoming->request;
    EXPECT_EQ(request.created, kNow);
    // The owner joins the displayed source and the session with a colon, so it uses "Codex" and
    // not the provider word "codex".
    EXPECT_EQ(request.owner, std::string("Codex:") + kUuidSession);
    EXPECT_TRUE(request.isApproval);
    ASSERT_TRUE(request.action);
    EXPECT_EQ(request.action->tool, "Bash");
    EXPECT_EQ(request.action->command, "make");
    // For an approval the body shown is the text of the tool's arguments; for a question it is the
    // question itself.
    EXPECT_EQ(request.body, request.action->arguments);
    EXPECT_TRUE(request.choices.empty());
    EXPECT_EQ(request.original, bytes);
    EXPECT_EQ(request.toolID, "call-1");
    EXPECT_FALSE(request.originalQuestion);
    // These members of the request stay empty after parsing, even though the payload names a
    // session and a directory; the event carries those.
    EXPECT_TRUE(request.source.empty() && request.session.empty() && request.directory.empty());

    // Each request has its own random id.
    EXPECT_TRUE(isUuid(request.id.text()));
    // In UUID text, index 14 is the first digit of the third group (8 + 1 + 4 + 1), which holds
    // the version; 4 means random.
    EXPECT_EQ(request.id.text()[14], '4');
    // Identical bytes must still give a new id, so an id cannot be derived from the content.
    auto again = Incoming::parse(bytes, "codex", Interactive::yes, kNow);
    EXPECT_NE(again->request->id, request.id);
}

// The link depends on both inputs. A codex session needs the exact UUID form, in either letter
// case and copied unchanged, "dsh" has one fixed link for any session, and the other two have none
// even for a valid UUID.
TEST(Incoming, LinksDependOnProviderAndSessionForm) {
    struct Case {
        const char* provider;
        std::string session;
        std::optional<std::string> link;
    } cases[] = {
        {"codex", kUuidSession, std::string("codex://threads/") + kUuidSession},
        {"codex", "0195F3A2-7C41-7D12-9A3B-4C5D6E7F8091",
         "codex://threads/0195F3A2-7C41-7D12-9A3B-4C5D6E7F8091"},
        {"codex", "not-a-uuid", std::nullopt},
        {"codex", std::string(" ") + kUuidSession, std::nullopt},
        {"claude", kUuidSession, std::nullopt},
        {"dsh", "anything", "dsh://open"},
        {"opencode", kUuidSession, std::nullopt},
    };
    for (const auto& c : cases) {
        // "PostToolUse" is used because each provider in the table accepts it, so a missing link
        // cannot be confused with a rejected message.
        auto incoming = parse(hook("PostToolUse", {{"session_id", c.session}}), c.provider);
        ASSERT_TRUE(incoming) << c.provider << " " << c.session;
        EXPECT_EQ(incoming->event.destination, c.link) << c.provider << " " << c.session;
    }
}

// The limit counts characters as a reader sees them: 160 accented letters pass at 480 bytes, and
// 161 fail. Blank text, numbers and null reject the whole message.
TEST(Incoming, SessionIdMustBeANonBlankStringOfAtMost160Characters) {
    struct Case {
        Json session;
        bool accepted;
    } cases[] = {
        {" a-1 ", true}, {clusters(160), true}, {clusters(161), false},
        {"   ", false},  {"\n\t", false},       {"", false},
        {42, false},     {nullptr, false},
    };
    for (const auto& c : cases) {
        for (const char* provider : {"claude", "custom"}) {
            Json payload = hook("Stop", {{"session_id", c.session}});
            // One payload serves both providers: "claude" reads the hook event, while "custom"
            // reads the agent and type added here. The session rule must give the same answer on
            // either path.
            payload.update({{"agent", "Aider"}, {"type", "running"}});
            auto incoming = parse(payload, provider);
            ASSERT_EQ(incoming.has_value(), c.accepted) << provider << " " << c.session.dump();
            if (incoming) {
                // An accepted id is kept as sent, so " a-1 " keeps its outer spaces although the
                // blank check looks past them.
                EXPECT_EQ(incoming->event.session, c.session.get<std::string>());
            }
        }
    }
    // An absent key is a case of its own, since the null in the table above is serialized as a
    // member.
    Json missing = hook("Stop");
    missing.erase("session_id");
    EXPECT_FALSE(parse(missing, "claude"));
}

// Each row must yield no event at all, unlike the softer cases elsewhere that keep the event and
// drop the request. Provider words are matched exactly, so "Codex" with a capital is unknown.
TEST(Incoming, MalformedDocumentsAndUnknownWordsReject) {
    Json valid = hook("PermissionRequest");
    Json noEvent = valid;
    noEvent.erase("hook_event_name");
    // Starts as an empty list and is wrapped 600 times. With the payload and tool input objects
    // around it the document is 603 levels deep, past the cap.
    Json deep = Json::array();
    for (int i = 0; i < 600; ++i)
        deep = Json::array({deep});
    struct Case {
        const char* name;
        std::string bytes;
        const char* provider;
    } cases[] = {
        {"array", writeJson(Json::array({valid})), "claude"},
        {"not JSON", "session_id=s-1", "claude"},
        {"truncated", writeJson(valid).substr(0, 40), "claude"},
        {"empty", "", "claude"},
        {"nested past the cap", writeJson(hook("Stop", {{"tool_input", {{"deep", deep}}}})),
         "claude"},
        {"capitalised provider", writeJson(valid), "Codex"},
        {"unknown provider", writeJson(valid), "cursor"},
        {"empty provider", writeJson(valid), ""},
        {"no event name", writeJson(noEvent), "claude"},
        {"numeric event name", writeJson(hook("x", {{"hook_event_name", 3}})), "claude"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Incoming::parse(c.bytes, c.provider, Interactive::yes, kNow)) << c.name;

    // Nesting up to the cap is an ordinary message; its indented text is far too long to
    // be approved.
    Json nested = "x";
    for (int i = 0; i < 500; ++i)
        nested = Json::array({nested});
    auto within = parse(hook("PermissionRequest", {{"tool_input", {{"deep", nested}}}}), "claude");
    ASSERT_TRUE(within);
    EXPECT_FALSE(within->request);
    EXPECT_EQ(within->event.detail, kContinue);
}

// A bad byte must not cost the user the message: it becomes the replacement character U+FFFD in
// the title, in the command and in the stored original.
TEST(Incoming, InvalidUtf8IsRepairedAndTheMessageKept) {
    std::string bytes = writeJson(
        hook("PermissionRequest", {{"prompt", "A@B"}, {"tool_input", {{"command", "echo @"}}}}));
    // The '@' marks are swapped after serialization, so the bad bytes reach the parser without
    // going through the JSON writer. 0xFF can occur nowhere in valid UTF-8. The loop ends because
    // each pass removes one mark.
    for (size_t at; (at = bytes.find('@')) != std::string::npos;)
        bytes[at] = '\xFF';
    auto incoming = Incoming::parse(bytes, "claude", Interactive::yes, kNow);
    ASSERT_TRUE(incoming);
    // The literal is split because a hex escape takes in as many hex digits as follow, and "\xBDB"
    // would be read as one escape.
    EXPECT_EQ(incoming->event.title,
              "A\xEF\xBF\xBD"
              "B");
    ASSERT_TRUE(incoming->request);
    EXPECT_EQ(incoming->request->action->command, "echo \xEF\xBF\xBD");
    // The original is the repaired text here, not the received bytes, so it can be passed on as
    // valid UTF-8.
    EXPECT_TRUE(isValidUtf8(incoming->request->original));
    EXPECT_NE(incoming->request->original.find("\xEF\xBF\xBD"), std::string::npos);
}

// The limit is inclusive: 65536 bytes still give a request and 65537 do not. Size takes away only
// the request, never the waiting event.
TEST(Incoming, RequestsNeedAnInteractiveCallAndAPayloadOf64KiB) {
    Json payload = hook("PermissionRequest");
    struct Case {
        size_t size;
        Interactive interactive;
        bool request;
        std::string detail;
    } cases[] = {
        {65536, Interactive::yes, true, "Bash"},
        {65537, Interactive::yes, false, kContinue},
        {65537, Interactive::no, false, "Bash"},
        {300, Interactive::no, false, "Bash"},
    };
    // The continue text appears only when a request was wanted and refused. A call that is not
    // interactive keeps the tool name as its detail, whatever its size.
    for (const auto& c : cases) {
        std::string bytes = payloadOfSize(payload, c.size);
        ASSERT_EQ(bytes.size(), c.size);
        auto incoming = Incoming::parse(bytes, "claude", c.interactive, kNow);
        ASSERT_TRUE(incoming) << c.size;
        EXPECT_EQ(incoming->event.phase, Phase::waiting);
        EXPECT_EQ(incoming->request.has_value(), c.request) << c.size;
        EXPECT_EQ(incoming->event.detail, c.detail) << c.size;
    }
}

// A tool name must be a string without outer spaces, line breaks or double spaces, and the input
// must be an object with some content. Failing this drops the request but keeps the event.
TEST(Incoming, OddToolNamesIdsAndInputsAreNotApprovable) {
    struct Case {
        const char* name;
        Json fields;
        bool request;
        // Compared only when a request is expected. A string in "tool_use_id" settles the matter
        // even when blank, and then blocks the request. A number there gives a request without an
        // id and hides "request_id", which is used only when the first key is absent.
        std::optional<std::string> toolID;
    } cases[] = {
        {"plain", Json::object(), true, "call-1"},
        {"leading space", {{"tool_name", " Bash"}}, false, {}},
        {"line break", {{"tool_name", "Ba\nsh"}}, false, {}},
        {"inner double space", {{"tool_name", "Run  it"}}, false, {}},
        {"no tool name", {{"tool_name", nullptr}}, false, {}},
        {"numeric tool name", {{"tool_name", 7}}, false, {}},
        {"empty id beats request id", {{"tool_use_id", ""}, {"request_id", "r-1"}}, false, {}},
        {"blank id", {{"tool_use_id", "  "}}, false, {}},
        {"numeric id hides request id", {{"tool_use_id", 5}, {"request_id", "r-1"}}, true, {}},
        {"request id", {{"tool_use_id", nullptr}, {"request_id", "r-1"}}, true, "r-1"},
        {"no id at all", {{"tool_use_id", nullptr}}, true, {}},
        {"no input", {{"tool_input", nullptr}}, false, {}},
        {"input is a string", {{"tool_input", "ls"}}, false, {}},
        {"input is a list", {{"tool_input", Json::array({"ls"})}}, false, {}},
        {"input without content", {{"tool_input", {{"command", " "}, {"x", nullptr}}}}, false, {}},
        {"input text over 16000 characters",
         {{"tool_input", {{"command", std::string(17000, 'x')}}}},
         false,
         {}},
    };
    for (const auto& c : cases) {
        Json payload = hook("PermissionRequest", c.fields);
        // A null here stands for "key missing": nlohmann's update keeps nulls.
        for (const char* key : {"tool_name", "tool_use_id", "tool_input"})
            if (payload[key].is_null()) payload.erase(key);
        auto incoming = parse(payload, "claude");
        ASSERT_TRUE(incoming) << c.name;
        EXPECT_EQ(incoming->request.has_value(), c.request) << c.name;
        if (!incoming->request) {
            EXPECT_EQ(incoming->event.detail, kContinue) << c.name;
            continue;
        }
        EXPECT_EQ(incoming->request->toolID, c.toolID) << c.name;
    }
}

// The relayed providers are stricter than "claude", which accepts a numeric or missing id: here
// the whole message is rejected, and "request_id" does not stand in for the missing id.
TEST(Incoming, RelayedProvidersNeedAToolCallId) {
    for (const char* provider : {"opencode", "dsh"}) {
        for (const Json& id : {Json(nullptr), Json(""), Json(" \n"), Json(12)}) {
            Json payload = hook("PermissionRequest", {{"tool_use_id", id}, {"request_id", "r"}});
            // The null entry stands for an absent key, so the loop covers missing, empty, blank
            // and numeric ids.
            if (id.is_null()) payload.erase("tool_use_id");
            EXPECT_FALSE(parse(payload, provider)) << provider << " " << id.dump();
        }
        auto done = parse(hook("PostToolUse", {{"tool_use_id", "call-9"}}), provider);
        ASSERT_TRUE(done) << provider;
        EXPECT_EQ(done->event.phase, Phase::running);
        EXPECT_EQ(done->completedTool, "call-9");
        EXPECT_FALSE(done->request);
    }
}

// The message is reduced to one line like a title. A value that is not a string counts as absent
// and leaves the detail empty, without rejecting the event.
TEST(Incoming, StopTakesTheLastAssistantMessageAsDetail) {
    auto stop = parse(hook("Stop", {{"last_assistant_message", "  All\n\ndone. "}}), "claude");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->event.detail, "All done.");
    auto numeric = parse(hook("Stop", {{"last_assistant_message", 1}}), "claude");
    EXPECT_EQ(numeric->event.detail, "");
    // Not a waiting row: an interactive call leaves it alone.
    auto silent = parse(hook("Stop"), "codex", Interactive::yes);
    EXPECT_EQ(silent->event.detail, "");
}

// A request needs exactly one question with text that is not blank, and options that are absent or
// a list of objects with distinct labels that are not blank. "multiSelect" must be absent or a
// real false: the text "false" and the number 0 both rule the request out.
TEST(Incoming, QuestionsFollowTheirRules) {
    Json options = Json::array({{{"label", "SQLite"}}, {{"label", "Postgres"}}});
    struct Case {
        const char* name;
        Json input;
        // An empty list differs from nullopt: it means a request is made but offers no choices.
        std::optional<std::vector<std::string>> choices;  // nullopt: no request
    } cases[] = {
        {"two options", question(Json::object()), std::vector<std::string>{"SQLite", "Postgres"}},
        {"single select", question({{"multiSelect", false}}),
         std::vector<std::string>{"SQLite", "Postgres"}},
        {"no options",
         {{"questions", Json::array({{{"question", "Name?"}}})}},
         std::vector<std::string>{}},
        {"empty options", question({{"options", Json::array()}}), std::vector<std::string>{}},
        {"multi select", question({{"multiSelect", true}}), std::nullopt},
        {"multi select as text", question({{"multiSelect", "false"}}), std::nullopt},
        {"multi select as number", question({{"multiSelect", 0}}), std::nullopt},
        {"two questions",
         {{"questions", Json::array({question(Json::object())["questions"][0],
                                     question(Json::object())["questions"][0]})}},
         std::nullopt},
        {"no questions", {{"questions", Json::array()}}, std::nullopt},
        {"questions not a list",
         {{"questions", question(Json::object())["questions"][0]}},
         std::nullopt},
        {"question not an object", {{"questions", Json::array({"Which?"})}}, std::nullopt},
        {"blank question", question({{"question", " \n "}}), std::nullopt},
        {"numeric question", question({{"question", 3}}), std::nullopt},
        {"equal labels", question({{"options", Json::array({{{"label", "A"}}, {{"label", "A"}}})}}),
         std::nullopt},
        {"blank label", question({{"options", Json::array({{{"label", "A"}}, {{"label", "  "}}})}}),
         std::nullopt},
        {"option without label",
         question({{"options", Json::array({{{"label", "A"}}, {{"description", "B"}}})}}),
         std::nullopt},
        {"numeric label", question({{"options", Json::array({{{"label", 1}}})}}), std::nullopt},
        {"option not an object", question({{"options", Json::array({"A"})}}), std::nullopt},
        {"options not a list", question({{"options", "A"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        auto incoming =
            parse(hook("PreToolUse", {{"tool_name", "AskUserQuestion"}, {"tool_input", c.input}}),
                  "claude");
        ASSERT_TRUE(incoming) << c.name;
        // A question that breaks the rules still waits for an answer in the agent, so the phase
        // holds for each row and only the request is lost.
        EXPECT_EQ(incoming->event.phase, Phase::waiting) << c.name;
        ASSERT_EQ(incoming->request.has_value(), c.choices.has_value()) << c.name;
        if (!incoming->request) {
            EXPECT_EQ(incoming->event.detail, kContinue) << c.name;
            continue;
        }
        const Prompt& request = *incoming->request;
        EXPECT_FALSE(request.isApproval);
        EXPECT_FALSE(request.action);
        EXPECT_EQ(request.choices, *c.choices) << c.name;
        // The whole tool input is kept, not just the one question, so its structure survives
        // unchanged.
        EXPECT_EQ(request.originalQuestion, c.input) << c.name;
        EXPECT_EQ(request.owner, "Claude Code:s-1");
        EXPECT_EQ(incoming->event.detail, "AskUserQuestion");
    }
}

// Unlike titles and details, the question is not trimmed or joined into one line, and members the
// parser has no use for, such as "extra", are preserved.
TEST(Incoming, QuestionTextIsKeptAsReceived) {
    Json input = question({{"question", "  Which one?\n"}, {"extra", {{"keep", 1}}}});
    auto incoming = parse(
        hook("PreToolUse", {{"tool_name", "AskUserQuestion"}, {"tool_input", input}}), "claude");
    ASSERT_TRUE(incoming && incoming->request);
    EXPECT_EQ(incoming->request->body, "  Which one?\n");
    EXPECT_EQ(incoming->request->originalQuestion, input);
}

// A custom agent supplies its displayed name and its phase directly. The name has at most 48
// characters, no colon, no stray whitespace, and may not be one of the built-in names tried here;
// the phase word is matched in lower case.
TEST(Incoming, CustomAgentsNameThemselvesAndTheirPhase) {
    struct Case {
        Json agent;
        Json type;
        bool accepted;
    } cases[] = {
        {"Aider", "waiting", true},
        {std::string(48, 'a'), "idle", true},
        {std::string(47, 'a') + "\xC3\xA9", "done", true},  // 48 characters, 49 bytes
        {std::string(49, 'a'), "idle", false},
        {"Codex", "running", false},
        {"Claude Chat", "running", false},
        {"My:Agent", "running", false},
        {" Aider", "running", false},
        {"Aider ", "running", false},
        {"Ai  der", "running", false},
        {"Ai\nder", "running", false},
        {"", "running", false},
        {7, "running", false},
        {nullptr, "running", false},
        {"Aider", "Running", false},
        {"Aider", "paused", false},
        {"Aider", 1, false},
        {"Aider", nullptr, false},
    };
    for (const auto& c : cases) {
        // The payload also holds a complete approval call, so the table shows that acceptance
        // rests on the agent and type and that hook members do not rescue a bad name.
        Json payload = {{"session_id", "job-1"},  {"agent", c.agent},
                        {"type", c.type},         {"hook_event_name", "PermissionRequest"},
                        {"tool_name", "Bash"},    {"tool_input", {{"command", "ls"}}},
                        {"tool_use_id", "call-1"}};
        auto incoming = parse(payload, "custom");
        ASSERT_EQ(incoming.has_value(), c.accepted) << c.agent.dump() << " " << c.type.dump();
    }

    Json payload = {{"session_id", "job-1"},   {"agent", "Aider"},
                    {"type", "failed"},        {"turn_id", "t-2"},
                    {"title", "  Refactor\n"}, {"detail", "tests  failed"},
                    {"cwd", "/srv/app"},       {"model", "m"},
                    {"tool_use_id", "call-1"}, {"hook_event_name", "PostToolUse"}};
    auto incoming = parse(payload, "custom");
    ASSERT_TRUE(incoming);
    // The project and model are left at their defaults although the payload sends "cwd" and
    // "model", so custom messages must not fill them. Title and detail are reduced to one line.
    AgentEvent expected;
    expected.source = "Aider";
    expected.session = "job-1";
    expected.date = kNow;
    expected.phase = Phase::failed;
    expected.turn = "t-2";
    expected.title = "Refactor";
    expected.detail = "tests failed";
    EXPECT_EQ(incoming->event, expected);
    // Hook members are ignored on this path: "PostToolUse" with a tool id completes nothing here.
    EXPECT_FALSE(incoming->request);
    EXPECT_FALSE(incoming->completedTool);
}

}  // namespace
}  // namespace korvane
