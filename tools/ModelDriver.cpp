// korvane-model SCENARIO.json: drives the panel model headless on fake time and prints every
// published change as one line. A scenario holds the start-up defaults and a list of steps,
// each an object with one key naming its kind (see `stepKinds`):
//
//   {"start": 1760000000, "defaults": {"quotaThreshold": 20},
//    "steps": [{"disk": [{"source": "Codex", "session": "a", "phase": "running", "age": 5}]},
//              {"hook": {"provider": "claude", "payload": {...}, "interactive": true}},
//              {"advance": 30},
//              {"set": {"alerts": false}}]}
//
// Events take "date" (Unix seconds) or "age" (seconds before the scenario's clock). Hook
// payloads go through the relay's parser and reach the model as the relay hands them over;
// their contents are never printed. A hook's "confirm" says what its client does with an
// answer: true (the default) or false acknowledges on the next turn, "never" not at all. The
// reply is printed byte for byte when it is an approval's decision, which holds nothing of
// the payload; a question's answer carries the payload's tool input and shows only its size.
// Request steps: {"review": INDEX or null}, {"resolve": {"index": INDEX, "answer": "allow"}}
// (no index: the current request; a null answer hands it back), {"expire": true} (the
// controller's tick), {"pause": SOURCE} and {"resume": SOURCE}. Codex limits: {"codex": "manual"}
// or "automatic" checks, and
// {"codexResult": SNAPSHOT or null} answers the running read ({"quota": [{"minutes",
// "used", "resetIn"}]}, resets in seconds from now). Exit status: 0 after the last step, 1 for a
// scenario that cannot be read, 2 for a wrong command line.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/model/PanelModel.h"
#include "bridge/Incoming.h"
#include "core/Json.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "support/FakeScheduler.h"
#include "support/FakeTransport.h"
#include "support/InMemoryVault.h"
#include "usage/plans/PlanVault.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;

// Replays a scripted scenario against a panel model built on a fake clock, scheduler, vault and
// transport, and turns what the model reports into stamped text lines. run() parses the file,
// builds one Driver, then finds each step's handler in stepKinds() and passes it the step's value.
// A handler checks the value, calls the model and returns false to end the run. Posted work is
// drained after construction and after each accepted step, so its lines come out before the next
// step starts. Model callbacks capture the Driver's address, so it must stay in place while the
// model lives.
struct Driver {
    explicit Driver(Date start, Json defaults) : clock(start), scheduler(clock) {
        // The defaults go in before the monitor and the model receive the pointer to this store,
        // so values read while they are being constructed are already the scenario's.
        memory.setValues(defaults);
        monitor = SubscriptionMonitor::create(scheduler, clock, &memory,
                                              std::make_shared<testing::InMemoryVault>(scheduler),
                                              std::make_shared<testing::FakeTransport>());
        model = std::make_unique<PanelModel>(
            PanelModel::Dependencies{.scheduler = scheduler,
                                     .clock = clock,
                                     .defaults = &memory,
                                     .subscriptions = monitor,
                                     .codexRead = [this](CodexLimits::Completion done) {
                                         // The read is only recorded here: its completion is kept
                                         // until a codexResult step calls it, which lets a
                                         // scenario put other steps or fake time between the start
                                         // of a read and its result.
                                         line("codex read started");
                                         codexRead = std::move(done);
                                         return CodexLimitChecks::Running();
                                     }});
        // Must be set before the callbacks below can fire, because line() subtracts it from the
        // clock for the stamp.
        start0 = start;
        model->addObserver([this](const PanelModel::Changes& changes) { print(changes); });
        model->onAlert = [this](const AgentEvent& e) { line("alert " + e.id()); };
        model->onRequest = [this] { line("request"); };
        model->onShortcutChanged = [this] { line("shortcut changed"); };
        model->onPlacement = [this] { line("placement"); };
        model->onRequestsFinished = [this] { line("requests finished"); };
        model->onQuotaWarning = [this] { line("quota warning"); };
        // Runs what construction posted, now that every callback is attached, so start-up output
        // is printed ahead of the first step's.
        scheduler.runPosted();
    }

    // Stamps the text with the fake seconds since the start: with a start of 1760000000 and one
    // advance of 30, the prefix is "[+30.0s]". Wall-clock time never enters it, so the stamps
    // repeat from run to run.
    void line(const std::string& text) const {
        std::printf("[+%.1fs] %s\n", clock.now() - start0, text.c_str());
    }
    void print(const PanelModel::Changes& changes) const;

    // Declaration order matters from here on. The scheduler is constructed from the clock, and the
    // model holds pointers or references to the members above it; since members are destroyed in
    // reverse, the model goes before the things it uses.
    FakeClock clock;
    FakeScheduler scheduler;
    MemoryDefaults memory;
    std::shared_ptr<SubscriptionMonitor> monitor;
    std::unique_ptr<PanelModel> model;
    // Empty when no read waits for an answer; codexResultStep relies on that to reject a result
    // nobody asked for.
    CodexLimits::Completion codexRead;  // the running read's completion
    Date start0 = 0;
};

// The separator goes before every item but the first, so {"a", "b"} gives "[a, b]" and an empty
// list gives "[]".
std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out + "]";
}

// A set iterates in sorted order, so the text doesn't depend on the order in which names were
// added.
std::string joined(const std::set<std::string>& items) {
    return joined(std::vector<std::string>(items.begin(), items.end()));
}

// %g keeps six significant digits and drops trailing zeros: 20.0 prints as "20" and 12.5 as
// "12.5". The longest result, with sign and exponent, fits well within the buffer.
std::string decimal(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Puts the kind first, then the source, then the project if there is one. A low-quota notice for a
// 300-minute window with 85 used, source Codex and no project, reads "lowQuota 300m 85% Codex".
std::string noticeText(const PanelNotice& notice) {
    std::string kind;
    if (auto* a = std::get_if<PanelNotice::Activity>(&notice.kind)) {
        kind = "activity " + std::string(rawValue(a->phase));
    } else if (auto* low = std::get_if<PanelNotice::LowQuota>(&notice.kind)) {
        kind = "lowQuota " + std::to_string(low->window.minutes) + "m " +
               decimal(low->window.used) + "%";
    } else {
        // Indexed by the enumerator's numeric value, so the names must stay in the order of
        // PanelNotice::Outcome, and a new outcome needs its name here too; otherwise the wrong
        // text is printed or the index runs past the table.
        static const char* const outcomes[] = {"delivered", "unconfirmed", "expired", "returned",
                                               "cancelled"};
        kind = outcomes[static_cast<int>(std::get<PanelNotice::Outcome>(notice.kind))];
    }
    return kind + " " + notice.source + (notice.project.empty() ? "" : " " + notice.project);
}

// Reads the field from the model at the moment of printing, since a change names only the field
// and carries no value. Output is meant for line-by-line comparison, so altering a format here
// alters the output of every scenario that touches the field.
std::string value(const Driver& d, PanelField field) {
    const PanelModel& m = *d.model;
    const PanelSettings& s = m.settings();
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    switch (field) {
        case PanelField::sessions: {
            std::vector<std::string> items;
            for (const AgentEvent& e : m.sessions())
                items.push_back(e.id() + " " + std::string(rawValue(e.phase)));
            return joined(items);
        }
        case PanelField::indicator: {
            const IslandActivity& a = m.indicator().activity();
            return "running " + std::to_string(a.running) + " waiting " +
                   std::to_string(a.waiting) + (a.unread ? " unread" : "");
        }
        case PanelField::unread:
            return joined(s.unread());
        case PanelField::disabled:
            return joined(s.disabled());
        case PanelField::paused:
            return joined(s.paused());
        case PanelField::pinnedSubscriptions:
            return joined(s.pinnedSubscriptions());
        case PanelField::archiveDates: {
            std::vector<std::string> items;
            // Only the keys are listed; the dates stay out of the output.
            for (const auto& [key, when] : s.archiveDates())
                items.push_back(key);
            return joined(items);
        }
        case PanelField::alerts:
            return flag(s.alerts());
        case PanelField::acceptsRequests:
            return flag(s.acceptsRequests());
        case PanelField::requestPopups:
            return flag(s.requestPopups());
        case PanelField::island:
            return flag(s.island());
        case PanelField::usePointerScreen:
            return flag(s.usePointerScreen());
        case PanelField::presentationMode:
            return flag(s.presentationMode());
        case PanelField::loadingSessions:
            return flag(m.loadingSessions());
        case PanelField::showArchive:
            return flag(m.showArchive());
        case PanelField::islandStyle:
            return std::string(rawValue(s.islandStyle()));
        case PanelField::shortcut:
            return std::string(rawValue(s.shortcut()));
        case PanelField::quotaThreshold:
            return std::to_string(s.quotaThreshold());
        case PanelField::searchText:
            // The quotes keep an empty search visible as "" instead of leaving nothing after the
            // equals sign.
            return "\"" + m.searchText() + "\"";
        case PanelField::filter:
            return m.filter().value_or("none");
        case PanelField::highlighted:
            return m.highlighted().value_or("none");
        case PanelField::tab:
            return std::string(rawValue(m.tab()));
        case PanelField::recentExpanded:
            // Three states: without a stored choice the field prints "auto", otherwise the choice
            // itself.
            return m.recentExpanded() ? flag(*m.recentExpanded()) : "auto";
        case PanelField::requests: {
            const RequestQueue& q = m.requests();
            std::vector<std::string> items;
            // Lists owners in queue order, which is also the order that the "index" of review and
            // resolve steps counts in. A prompt whose id is in the sending set is marked, so two
            // prompts can read "[a sending, b]", followed by the review flag and the delivery
            // checks.
            for (const Prompt& p : q.prompts())
                items.push_back(p.owner + (q.sending().count(p.id) ? " sending" : ""));
            std::string text = joined(items);
            if (q.reviewing()) text += " reviewing";
            for (const auto& [source, delivered] : q.deliveryChecks())
                text += " " + source + (delivered ? " delivered" : " unconfirmed");
            return text;
        }
        case PanelField::notice:
            return m.notice() ? noticeText(*m.notice()) : "none";
        case PanelField::codexLimits: {
            const CodexLimitChecks& checks = m.codexLimits();
            std::string text = checks.reading() ? "reading" : "idle";
            if (checks.unavailable()) text += " unavailable";
            if (const auto& limits = checks.limits())
                for (const WindowLimit& w : limits->quota)
                    text += " " + std::to_string(w.minutes) + "m " + decimal(w.used) + "%";
            return text;
        }
        // A field without a case still shows that it changed, but not its value. Because of this
        // default, compilers usually don't warn when a new PanelField has no case above.
        default:
            return "changed";
    }
}

// Joins all fields of one publication into a single line, such as "alerts=false island=true", so
// fields published together can be told from fields published in separate notifications.
void Driver::print(const PanelModel::Changes& changes) const {
    std::string text;
    for (PanelField field : changes) {
        if (!text.empty()) text += " ";
        text += std::string(fieldName(field)) + "=" + value(*this, field);
    }
    line(text);
}

// MARK: steps

using Step = std::function<bool(Driver&, const Json&)>;

// Builds an event from a scenario object, or returns nothing if it isn't an object, lacks a source
// or session, or names an unknown phase. With no phase given, the AgentEvent's own default stays.
std::optional<AgentEvent> event(const Driver& d, const Json& j) {
    if (!j.is_object()) return std::nullopt;
    AgentEvent e;
    auto source = jsonString(j, "source");
    auto session = jsonString(j, "session");
    if (!source || !session) return std::nullopt;
    e.source = *source;
    e.session = *session;
    // An explicit date wins over an age, and with neither the event is dated now. Age counts back
    // from the current fake time: with a start of 1760000000, an age of 5 gives 1759999995, but
    // 1760000025 after an advance of 30.
    if (auto date = jsonNumber(j, "date"))
        e.date = dateFromUnix(*date);
    else
        e.date = d.clock.now() - jsonNumber(j, "age").value_or(0);
    if (auto raw = jsonString(j, "phase")) {
        auto phase = phaseFromRaw(*raw);
        if (!phase) return std::nullopt;
        e.phase = *phase;
    }
    e.turn = jsonString(j, "turn").value_or("");
    e.project = jsonString(j, "project").value_or("");
    e.title = jsonString(j, "title").value_or("");
    e.model = jsonString(j, "model").value_or("");
    e.branch = jsonString(j, "branch").value_or("");
    e.detail = jsonString(j, "detail").value_or("");
    // Parent and destination stay optional, so an absent one remains distinct from an empty
    // string; the text fields above fall back to "".
    e.parent = jsonString(j, "parent");
    e.destination = jsonString(j, "destination");
    e.provider = jsonString(j, "provider").value_or("");
    return e;
}

// Converts the whole list before touching the model, so one bad item fails the step with no
// partial update. An empty list is valid and reaches the model as such.
bool diskStep(Driver& d, const Json& j) {
    if (!j.is_array()) return false;
    std::vector<AgentEvent> events;
    for (const Json& item : j) {
        auto e = event(d, item);
        if (!e) return false;
        events.push_back(std::move(*e));
    }
    d.model->update(std::move(events));
    return true;
}

bool hookStep(Driver& d, const Json& j) {
    auto provider = jsonString(j, "provider");
    const Json* payload = jsonMember(j, "payload");
    if (!provider || !payload) return false;
    const Interactive interactive =
        jsonBool(j, "interactive").value_or(false) ? Interactive::yes : Interactive::no;
    // The parser takes text, so the payload is written back to JSON first. The fake clock's time
    // goes along with it, keeping the message on the scenario's time.
    auto message = Incoming::parse(writeJson(*payload), *provider, interactive, d.clock.now());
    // A payload the parser turns down is a legitimate outcome to script, so it prints a line and
    // the run goes on. Only a malformed step returns false.
    if (!message) {
        d.line("hook not parsed: no reply");
        return true;
    }
    const Json* confirm = jsonMember(j, "confirm");
    // The two flags cover the cases: no "confirm" gives confirms = true; false gives confirms =
    // false; "never" sets never, and confirms then has no effect. Any other value, such as
    // "maybe", fails below before the model has seen the message.
    const bool never = confirm && jsonString(*confirm) == "never";
    const bool confirms = !confirm || jsonBool(*confirm).value_or(false);
    if (confirm && !never && !jsonBool(*confirm)) return false;
    const bool question = message->request && !message->request->isApproval;
    // The reply may come in a later step, after this function has returned, so the flags are
    // captured by value and nothing refers to the local message. The acknowledgement is posted,
    // not called, so that the model isn't re-entered while it is still handing over its answer.
    d.model->accept(*message, [&d, never, confirms, question](std::string bytes,
                                                              std::function<void(bool)> done) {
        // An empty answer is printed and not acknowledged: done is left uncalled whatever
        // "confirm" says.
        if (bytes.empty()) {
            d.line("hook answered empty");
            return;
        }
        if (question)
            d.line("hook answered: " + std::to_string(bytes.size()) + " bytes");
        else
            d.line("hook answered: " + bytes);
        // The hook client acknowledges through the relay, a turn later.
        if (!never) d.scheduler.post([done, confirms] { done(confirms); });
    });
    return true;
}

// The queued request at "index", or the current one.
const Prompt* request(const Driver& d, const Json* index) {
    const auto& prompts = d.model->requests().prompts();
    if (!index || index->is_null()) return d.model->requests().current();
    auto i = jsonInteger(*index);
    // The sign is tested before the cast, as a negative number would turn into a huge size_t. With
    // two prompts, 0 and 1 are accepted, and 2 gives nullptr, which makes the calling step fail.
    if (!i || *i < 0 || static_cast<size_t>(*i) >= prompts.size()) return nullptr;
    // Points into the queue's own list, so use it before anything changes the queue.
    return &prompts[static_cast<size_t>(*i)];
}

bool reviewStep(Driver& d, const Json& j) {
    // Null has to be handled before request(), which would take it to mean the current request;
    // here it means no review at all.
    const Prompt* p = j.is_null() ? nullptr : request(d, &j);
    if (!j.is_null() && !p) return false;
    d.model->requests().review(p ? std::optional<Uuid>(p->id) : std::nullopt);
    return true;
}

bool resolveStep(Driver& d, const Json& j) {
    if (!j.is_object()) return false;
    // Without an index this is the current request, and with an empty queue there is none, so the
    // step fails.
    const Prompt* p = request(d, jsonMember(j, "index"));
    if (!p) return false;
    const Json* answer = jsonMember(j, "answer");
    std::optional<std::string> text;
    // A missing answer counts as null and leaves the text unset, which hands the request back. An
    // answer that is present but not a string fails the step before the queue is touched.
    if (answer && !answer->is_null()) {
        text = jsonString(*answer);
        if (!text) return false;
    }
    d.model->requests().resolve(p->id, text);
    return true;
}

bool expireStep(Driver& d, const Json& j) {
    if (!jsonBool(j)) return false;
    // No time passes in this step: how old the requests look depends on the advance steps that
    // came before it.
    d.model->requests().expire(d.clock.now());
    return true;
}

// Makes the handler for both "pause" and "resume"; the two rows in stepKinds() differ only in the
// value bound here.
Step pauseStep(SubscriptionMonitor::Paused paused) {
    return [paused](Driver& d, const Json& j) {
        auto source = jsonString(j);
        if (source) d.model->setPaused(paused, *source);
        return source.has_value();
    };
}

bool codexStep(Driver& d, const Json& j) {
    auto trigger = jsonString(j);
    // An unset optional compares unequal to both words, so a value that isn't a string is rejected
    // by the same test.
    if (trigger != "manual" && trigger != "automatic") return false;
    d.model->codexLimits().check(d.clock.now(), trigger == "manual"
                                                    ? CodexLimitChecks::Trigger::manual
                                                    : CodexLimitChecks::Trigger::automatic);
    return true;
}

bool codexResultStep(Driver& d, const Json& j) {
    // A result needs a read that has started and has not been answered yet; a second codexResult
    // for the same read fails here.
    if (!d.codexRead) return false;
    // Stays unset for a null step, which tells the completion that the read brought no snapshot.
    std::optional<UsageSnapshot> result;
    if (!j.is_null()) {
        const Json* quota = jsonMember(j, "quota");
        if (!quota || !quota->is_array()) return false;
        result = UsageSnapshot{"Codex", d.clock.now(), {}, std::nullopt, ""};
        for (const Json& w : *quota) {
            auto minutes = jsonInteger(w, "minutes");
            auto used = jsonNumber(w, "used");
            auto resetIn = jsonNumber(w, "resetIn");
            // All three numbers are required in every window. The reset is stored as a point in
            // time: a resetIn of 3600 means one hour after the current fake time, not after the
            // scenario's start.
            if (!minutes || !used || !resetIn) return false;
            result->quota.push_back(WindowLimit{*minutes, *used, d.clock.now() + *resetIn});
        }
    }
    // The member is emptied before the completion runs. If the completion starts another read,
    // codexRead is assigned again during the call, and clearing it afterwards would lose that new
    // completion.
    std::exchange(d.codexRead, {})(std::move(result));
    return true;
}

bool advanceStep(Driver& d, const Json& j) {
    auto seconds = jsonNumber(j);
    // Fake time may not run backwards; an advance of 0 is accepted.
    if (!seconds || *seconds < 0) return false;
    d.scheduler.advance(*seconds);
    return true;
}

// Setting name (its defaults key) → the model's assignment.
const std::map<std::string, Step>& settingSetters() {
    // Wraps a bool setter of the model as a step: anything but a boolean fails without calling it.
    auto boolSetter = [](void (PanelModel::*set)(bool)) -> Step {
        return [set](Driver& d, const Json& v) {
            auto b = jsonBool(v);
            // unique_ptr has no ->* operator, hence the raw pointer for the call through a member
            // pointer.
            if (b) (d.model.get()->*set)(*b);
            return b.has_value();
        };
    };
    // The list replaces the whole set instead of adding to it, and repeated names collapse: ["b",
    // "a", "b"] sets {a, b}. A single item that isn't a string fails the step before the setter
    // runs.
    auto setSetter = [](void (PanelModel::*set)(std::set<std::string>)) -> Step {
        return [set](Driver& d, const Json& v) {
            if (!v.is_array()) return false;
            std::set<std::string> names;
            for (const Json& item : v) {
                auto name = jsonString(item);
                if (!name) return false;
                names.insert(*name);
            }
            (d.model.get()->*set)(std::move(names));
            return true;
        };
    };
    // Built once on first use and then shared. The setters take the driver as an argument and
    // capture none, so the table isn't tied to one Driver.
    static const std::map<std::string, Step> setters = {
        {"alerts", boolSetter(&PanelModel::setAlerts)},
        {"acceptsRequests", boolSetter(&PanelModel::setAcceptsRequests)},
        {"requestPopups", boolSetter(&PanelModel::setRequestPopups)},
        {"island", boolSetter(&PanelModel::setIsland)},
        {"usePointerScreen", boolSetter(&PanelModel::setUsePointerScreen)},
        {"presentationMode", boolSetter(&PanelModel::setPresentationMode)},
        {"showArchive", boolSetter(&PanelModel::setShowArchive)},
        {"disabled", setSetter(&PanelModel::setDisabled)},
        {"unread", setSetter(&PanelModel::setUnread)},
        {"pinnedSubscriptions", setSetter(&PanelModel::setPinnedSubscriptions)},
        {"islandStyle",
         [](Driver& d, const Json& v) {
             auto style = islandStyle(jsonString(v).value_or(""));
             if (style) d.model->setIslandStyle(*style);
             return style.has_value();
         }},
        {"shortcut",
         [](Driver& d, const Json& v) {
             auto shortcut = panelShortcut(jsonString(v).value_or(""));
             if (shortcut) d.model->setShortcut(*shortcut);
             return shortcut.has_value();
         }},
        {"quotaThreshold",
         [](Driver& d, const Json& v) {
             auto n = jsonInteger(v);
             if (n) d.model->setQuotaThreshold(*n);
             return n.has_value();
         }},
        {"searchText",
         [](Driver& d, const Json& v) {
             auto text = jsonString(v);
             if (text) d.model->setSearchText(*text);
             return text.has_value();
         }},
    };
    return setters;
}

bool setStep(Driver& d, const Json& j) {
    if (!j.is_object()) return false;
    // Settings are applied one by one, and those before a bad key have already reached the model
    // when the step fails. All of them run before the driver drains posted work, so one step with
    // two settings can print differently from two steps with one each.
    for (const auto& [key, v] : j.items()) {
        auto setter = settingSetters().find(key);
        if (setter == settingSetters().end() || !setter->second(d, v)) return false;
    }
    return true;
}

// Step kind → handler; a new kind is one more row.
const std::map<std::string, Step>& stepKinds() {
    static const std::map<std::string, Step> kinds = {
        {"disk", diskStep},
        {"hook", hookStep},
        {"advance", advanceStep},
        {"set", setStep},
        {"review", reviewStep},
        {"resolve", resolveStep},
        {"expire", expireStep},
        {"pause", pauseStep(SubscriptionMonitor::Paused::yes)},
        {"resume", pauseStep(SubscriptionMonitor::Paused::no)},
        {"codex", codexStep},
        {"codexResult", codexResultStep},
    };
    return kinds;
}

int run(const std::string& path) {
    // Reads at most 16 MiB. A file that can't be read, invalid JSON and a top level that isn't an
    // object all end in the same message and status 1.
    auto bytes = readRegularFile(path, 16 * 1024 * 1024);
    auto scenario = bytes ? parseJson(*bytes) : std::nullopt;
    if (!scenario || !scenario->is_object()) {
        std::fprintf(stderr, "korvane-model: %s is not a JSON object\n", path.c_str());
        return 1;
    }
    const Date start = dateFromUnix(jsonNumber(*scenario, "start").value_or(1.76e9));
    const Json* defaults = jsonMember(*scenario, "defaults");
    // Defaults that are missing or not an object count as an empty object, so the model starts
    // with nothing stored.
    Driver driver(start, defaults && defaults->is_object() ? *defaults : Json::object());

    const Json* steps = jsonMember(*scenario, "steps");
    if (!steps || !steps->is_array()) {
        std::fprintf(stderr, "korvane-model: no \"steps\" list\n");
        return 1;
    }
    size_t index = 0;
    for (const Json& step : *steps) {
        // Counted up before the step is tried, so the error message numbers steps from 1.
        ++index;
        // Exactly one key, because the key picks the handler; with two, which one ran would depend
        // on the order of the keys.
        bool ok = step.is_object() && step.size() == 1;
        if (ok) {
            auto kind = stepKinds().find(step.begin().key());
            ok = kind != stepKinds().end() && kind->second(driver, step.begin().value());
        }
        // The first bad step ends the run. Lines printed by earlier steps stay on standard output,
        // while this message goes to standard error.
        if (!ok) {
            std::fprintf(stderr, "korvane-model: step %zu is not understood\n", index);
            return 1;
        }
        // Work posted by the step, such as a hook client's acknowledgement, runs here, so the next
        // step sees its effects.
        driver.scheduler.runPosted();  // the end of the event-loop turn
    }
    return 0;
}

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: korvane-model SCENARIO.json\n", stderr);
        return 2;
    }
    return korvane::run(argv[1]);
}
