// The request queue: which hook messages it takes, how requests leave it, and that every
// message is answered exactly once. A small stand-in of the panel model provides the context.

#include "app/model/RequestQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/FakeScheduler.h"

namespace korvane {
namespace {

using testing::FakeClock;
using testing::FakeScheduler;
using Outcome = PanelNotice::Outcome;

constexpr const char* kSource = "Claude Code";
// This is the source, a colon and the session id that event() sets. The owner of a request has to
// match the key of its event, or the queue refuses it, so the two helpers below must stay in step.
constexpr const char* kKey = "Claude Code:s1";

// Every call of one message's reply function.
struct Answer {
    // A list and not a flag, so that a second call to the same reply function would show up as a
    // size of 2.
    std::vector<std::string> calls;
    // Stored and not called at once: the test decides when the relay reports, with which result,
    // or whether it reports at all.
    RelayReply::Completion completion;
};

// The rest of the panel model, as far as the queue sees it.
struct Model {
    // The queue reads these four values through callbacks, so a test may change them between two
    // messages and the next call sees the new state.
    std::set<std::string> paused;
    std::set<std::string> disabled;
    bool acceptsRequests = true;
    bool presentationMode = false;
    SessionStore store;
    std::vector<std::pair<AgentEvent, Interactive>> recorded;
    std::vector<std::string> settled;
    std::vector<PanelNotice> notices;
    int finished = 0;

    // The callbacks capture this, so the model must stay in place and outlive the queue. Harness
    // ensures that by declaring the model before the queue.
    RequestQueue::Context context() {
        RequestQueue::Context c;
        c.paused = [this](const std::string& s) { return paused.count(s) != 0; };
        c.disabled = [this](const std::string& s) { return disabled.count(s) != 0; };
        c.acceptsRequests = [this] { return acceptsRequests; };
        c.presentationMode = [this] { return presentationMode; };
        c.store = [this] { return &store; };
        // Recording only appends to a list and does not touch the store. A test that needs the
        // queue to know an earlier session state must call store.apply itself.
        c.record = [this](const AgentEvent& e, Interactive i) { recorded.emplace_back(e, i); };
        c.settle = [this](const std::string& owner) { settled.push_back(owner); };
        c.showNotice = [this](PanelNotice n) { notices.push_back(std::move(n)); };
        c.onRequestsFinished = [this] { ++finished; };
        return c;
    }
    std::vector<Outcome> outcomes() const {
        std::vector<Outcome> out;
        for (const PanelNotice& n : notices)
            out.push_back(std::get<Outcome>(n.kind));
        return out;
    }
};

// The defaults describe session s1 waiting in turn t1. A test varies the date to make an event
// older or newer, and the turn to make it belong to earlier or later work.
AgentEvent event(Date date, std::string turn = "t1", Phase phase = Phase::waiting) {
    AgentEvent e;
    e.source = kSource;
    e.session = "s1";
    e.date = date;
    e.phase = phase;
    e.turn = std::move(turn);
    e.project = "/work/app";
    return e;
}

// Each call makes a new random id but keeps the tool id call-1 unless told otherwise. Two default
// approvals are therefore different requests about the same tool call, which the repeated-call
// rows rely on.
Prompt approval(Date created, std::string tool = "call-1", std::string body = "ls -la") {
    Prompt p;
    p.id = Uuid::random();
    p.created = created;
    p.owner = kKey;
    p.body = std::move(body);
    p.isApproval = true;
    // Reads p.body and not the parameter, which was moved from two lines earlier.
    p.action = ApprovalAction{"Bash", p.body, p.body, std::nullopt};
    p.toolID = std::move(tool);
    return p;
}

// The queue under test with its model, recording what each message's agent got. Whatever a
// test leaves behind is released at the end, and every message must then have been answered
// exactly once.
struct Harness {
    // Member order matters: the scheduler refers to the clock, and the queue comes last so that it
    // is destroyed before the scheduler, clock and model it works with.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    Model model;
    std::vector<std::shared_ptr<Answer>> answers;
    // Handed over when q() first builds the queue, so a test that changes an option must do so
    // before its first send() or q().
    RequestQueue::Options options;
    std::unique_ptr<RequestQueue> queue;

    // Requests that are still waiting get their answer from releaseAll(), which is why a test may
    // end with cards in the queue. A test that destroyed the queue itself skips the check, as
    // nothing is left to release them.
    ~Harness() {
        if (!queue) return;
        queue->releaseAll();
        for (size_t i = 0; i < answers.size(); ++i)
            EXPECT_EQ(answers[i]->calls.size(), 1u) << "message " << i;
    }

    RequestQueue& q() {
        if (!queue)
            queue = std::make_unique<RequestQueue>(scheduler, clock, model.context(), options);
        return *queue;
    }

    // Hands a message to the queue; the answer records what the agent got.
    std::shared_ptr<Answer> send(Incoming message) {
        // Shared between the test and the reply function, so the record stays valid whichever of
        // them is dropped first, even after the queue is gone.
        auto answer = std::make_shared<Answer>();
        answers.push_back(answer);
        // The queue may reply before accept() returns, as it does for refused messages. The
        // returned answer is then already filled in.
        q().accept(std::move(message), [answer](std::string bytes, RelayReply::Completion done) {
            answer->calls.push_back(std::move(bytes));
            answer->completion = std::move(done);
        });
        return answer;
    }
    std::shared_ptr<Answer> send(const Prompt& request, AgentEvent e) {
        return send(Incoming{std::move(e), request, std::nullopt});
    }
    std::shared_ptr<Answer> send(const Prompt& request) {
        return send(request, event(clock.now()));
    }
};

// Exactly one call with no bytes: the agent is let go without a decision. Two empty replies would
// fail the comparison as well.
bool answeredEmpty(const Answer& a) {
    return a.calls == std::vector<std::string>{""};
}
bool pending(const Answer& a) {
    return a.calls.empty();
}

TEST(RequestQueue, AcceptTableOverIncomingMessages) {
    struct Row {
        const char* name;
        std::function<void(Harness&)> before;  // state and an earlier request
        std::function<Incoming(Harness&)> message;
        bool queued;    // the new request waits for the user
        bool recorded;  // its event reached the session list
        // Covers the notices of the whole row, including those about the request that the before
        // step queued.
        std::vector<Outcome> outcomes;
    };
    auto plain = [](Harness& t) {
        return Incoming{event(t.clock.now()), approval(t.clock.now()), std::nullopt};
    };
    auto queueFirst = [](Harness& t) { t.send(approval(t.clock.now())); };
    // The stale row stores an event dated 10 s ahead, so the plain message dated now is older than
    // what the session already shows and is dropped without being recorded.
    const Row rows[] = {
        {"plain request", {}, plain, true, true, {}},
        {"paused source", [](auto& t) { t.model.paused.insert(kSource); }, plain, false, false, {}},
        {"stale event",
         [](auto& t) { t.model.store.apply(event(t.clock.now() + 10)); },
         plain,
         false,
         false,
         {}},
        {"superseded turn",
         [](auto& t) {
             // The session moved from t0 to t1. The message then names t0 but has the newest date,
             // so only its turn can be the reason for the refusal.
             t.model.store.apply(event(t.clock.now() - 20, "t0"));
             t.model.store.apply(event(t.clock.now() - 10, "t1"));
         },
         [](auto& t) {
             return Incoming{event(t.clock.now(), "t0"), approval(t.clock.now()), std::nullopt};
         },
         false,
         false,
         {}},
        {"foreign owner",
         {},
         [](auto& t) {
             Prompt p = approval(t.clock.now());
             p.owner = "Claude Code:other";
             return Incoming{event(t.clock.now()), p, std::nullopt};
         },
         false,
         false,
         {}},
        {"created 45 s ago",
         {},
         [](auto& t) {
             // The limit is inclusive: at an age of exactly 45 s the request is refused, while the
             // next row's 44 s still leaves one second to answer and is queued.
             return Incoming{event(t.clock.now()), approval(t.clock.now() - 45), std::nullopt};
         },
         false,
         false,
         {}},
        {"created 44 s ago",
         {},
         [](auto& t) {
             return Incoming{event(t.clock.now()), approval(t.clock.now() - 44), std::nullopt};
         },
         true,
         true,
         {}},
        {"duplicate id",
         [](auto& t) { t.send(approval(t.clock.now(), "other-call")); },
         [](auto& t) {
             // Copies the queued request with its id but gives it a new tool id, so the refusal
             // can't come from the repeated-call rule.
             Prompt p = t.q().prompts().front();
             p.toolID = "third-call";
             return Incoming{event(t.clock.now()), p, std::nullopt};
         },
         false,
         false,
         {}},
        {"repeated call, same body", queueFirst, plain, false, false, {}},
        {"repeated call, another body",
         queueFirst,
         [](auto& t) {
             // Same tool call, different command. An exact repeat is dropped silently, but here a
             // returned notice appears too, since the two messages disagree about what would be
             // approved.
             return Incoming{event(t.clock.now()), approval(t.clock.now(), "call-1", "rm -rf x"),
                             std::nullopt};
         },
         false,
         false,
         {Outcome::returned}},
        {"repeated call, another folder",
         queueFirst,
         [](auto& t) {
             // The folder counts as part of the call: the same body in another project is treated
             // like a changed body.
             AgentEvent e = event(t.clock.now());
             e.project = "/elsewhere";
             return Incoming{e, approval(t.clock.now()), std::nullopt};
         },
         false,
         false,
         {Outcome::returned}},
        {"same tool id in a new turn",
         [](auto& t) {
             // The store has to learn of t1 by hand because the model's record callback does not
             // feed it. The message for t2 then opens a new turn, which cancels the old card and
             // frees its tool id for the new one.
             t.send(approval(t.clock.now()));
             t.model.store.apply(event(t.clock.now(), "t1"));
         },
         [](auto& t) {
             return Incoming{event(t.clock.now() + 1, "t2"), approval(t.clock.now()), std::nullopt};
         },
         true,
         true,
         {Outcome::cancelled}},
        {"requests switched off",
         [](auto& t) { t.model.acceptsRequests = false; },
         plain,
         false,
         true,
         {}},
        {"hidden source",
         [](auto& t) { t.model.disabled.insert(kSource); },
         plain,
         false,
         true,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness t;
        if (row.before) row.before(t);
        // Taken after the before step, because an earlier request sent there has already added its
        // own recorded event.
        const size_t recordedBefore = t.model.recorded.size();
        Incoming message = row.message(t);
        // Copied before the message is moved into send(). Every row must supply a request, since
        // the optional is read unchecked.
        const Uuid id = message.request->id;
        auto answer = t.send(std::move(message));
        // Finding the id is not enough. In the duplicate row the id is in the queue, but it
        // belongs to the earlier request; the new message was answered, so pending() makes the
        // result false.
        const bool queued = std::any_of(t.q().prompts().begin(), t.q().prompts().end(),
                                        [&](const Prompt& p) { return p.id == id; }) &&
                            pending(*answer);
        EXPECT_EQ(queued, row.queued);
        if (!row.queued) {
            EXPECT_TRUE(answeredEmpty(*answer));
        }
        EXPECT_EQ(t.model.recorded.size() > recordedBefore, row.recorded);
        if (row.recorded) {
            // This holds for requests that were not queued too: with requests switched off or the
            // source hidden, the event still counts as interactive.
            EXPECT_EQ(t.model.recorded.back().second, Interactive::yes);
        }
        EXPECT_EQ(t.model.outcomes(), row.outcomes);
        // No id is ever queued twice.
        std::set<Uuid> ids;
        for (const Prompt& p : t.q().prompts())
            EXPECT_TRUE(ids.insert(p.id).second);
    }
}

TEST(RequestQueue, QueuedRequestIsRoutedAndMakesItsSessionWait) {
    Harness h;
    // The stored session has the folder /work/app and the hook below reports /reported, so the
    // check on the directory shows which of the two the card takes.
    h.model.store.apply(event(h.clock.now() - 5, "t1", Phase::running));
    AgentEvent hook = event(h.clock.now(), "t1", Phase::running);
    hook.project = "/reported";
    h.send(approval(h.clock.now()), hook);
    ASSERT_EQ(h.q().prompts().size(), 1u);
    const Prompt& p = h.q().prompts().front();
    EXPECT_EQ(p.source, kSource);
    EXPECT_EQ(p.session, "s1");
    EXPECT_EQ(p.directory, "/reported");
    ASSERT_EQ(h.model.recorded.size(), 1u);
    // The hook said running, but a queued request turns the recorded phase into waiting.
    EXPECT_EQ(h.model.recorded[0].first.phase, Phase::waiting);

    // A message without a request is answered at once and recorded as not interactive.
    auto plain = h.send(Incoming{event(h.clock.now() + 1, "t1", Phase::running), {}, {}});
    EXPECT_TRUE(answeredEmpty(*plain));
    EXPECT_EQ(h.model.recorded.back().second, Interactive::no);
    EXPECT_EQ(h.model.recorded.back().first.phase, Phase::waiting);  // its request still waits
}

TEST(RequestQueue, HookEventIsCompletedFromTheStoredSession) {
    Harness h;
    AgentEvent stored = event(h.clock.now() - 5);
    stored.title = "Fix the build";
    stored.model = "opus";
    stored.branch = "main";
    stored.provider = "anthropic";
    stored.quota = {WindowLimit{300, 40, h.clock.now() + 600}};
    h.model.store.apply(stored);
    // An empty turn, title, model and provider are gaps to be filled from the stored session, so
    // the recorded event ends up with turn t1.
    AgentEvent hook = event(h.clock.now(), "");
    // The branch is treated differently from the gaps: the hook does supply one, and the stored
    // value still replaces it.
    hook.branch = "ignored";
    h.send(Incoming{hook, {}, {}});
    ASSERT_EQ(h.model.recorded.size(), 1u);
    const AgentEvent& e = h.model.recorded[0].first;
    EXPECT_EQ(e.title, "Fix the build");
    EXPECT_EQ(e.model, "opus");
    EXPECT_EQ(e.turn, "t1");
    EXPECT_EQ(e.branch, "main");
    EXPECT_EQ(e.provider, "anthropic");
    EXPECT_EQ(e.quota, stored.quota);
    EXPECT_EQ(e.quotaDate, stored.date);  // the stored date stands in for a missing one
}

TEST(RequestQueue, RequestCreated44SecondsAgoExpiresOneSecondLater) {
    Harness h;
    auto answer = h.send(approval(h.clock.now() - 44));
    ASSERT_EQ(h.q().prompts().size(), 1u);
    // The request is now 44.9 s old and must still be there. The next step of 0.2 s takes it to
    // 45.1 s, past the 45 s limit, and this time the timer removes it without any call from the
    // test.
    h.scheduler.advance(0.9);
    EXPECT_EQ(h.q().prompts().size(), 1u);
    EXPECT_TRUE(pending(*answer));
    h.scheduler.advance(0.2);
    EXPECT_TRUE(h.q().prompts().empty());
    EXPECT_TRUE(answeredEmpty(*answer));
    EXPECT_EQ(h.model.outcomes(), std::vector<Outcome>{Outcome::expired});
    EXPECT_EQ(h.model.finished, 1);
    // An expired request must not leave its timer behind, or it would fire later for a card that
    // no longer exists.
    EXPECT_EQ(h.scheduler.pendingTimers(), 0u);
}

TEST(RequestQueue, SessionEventsCancelItsRequests) {
    Harness h;
    // A tool call that completed cancels its card; other calls of the session stay.
    auto first = h.send(approval(h.clock.now(), "call-1"));
    auto second = h.send(approval(h.clock.now(), "call-2"));
    // Carries no request, only the id of a tool call that has finished. The matching is by tool
    // id, so call-2 of the same session is untouched.
    h.send(Incoming{event(h.clock.now() + 1), {}, std::string("call-1")});
    EXPECT_TRUE(answeredEmpty(*first));
    EXPECT_TRUE(pending(*second));
    ASSERT_EQ(h.q().prompts().size(), 1u);

    // The session ends: every card of it goes.
    h.model.store.apply(event(h.clock.now() + 1));
    h.send(Incoming{event(h.clock.now() + 2, "t1", Phase::done), {}, {}});
    EXPECT_TRUE(h.q().prompts().empty());
    EXPECT_EQ(h.model.outcomes(), (std::vector<Outcome>{Outcome::cancelled, Outcome::cancelled}));
    // The cards left in two separate steps, but the callback runs only when the queue becomes
    // empty, so it counts one and not two.
    EXPECT_EQ(h.model.finished, 1);
}

TEST(RequestQueue, ResolveTable) {
    // How the time passes between creation and the answer.
    enum class Passing { running, wallJump };  // a wall-clock jump fires no timer
    struct Row {
        const char* name;
        double after;  // seconds after creation
        Passing passing;
        // No value means that the user hands the request back without deciding.
        std::optional<std::string> answer;
        std::function<void(Harness&, const Uuid&)> prepare;  // once the request is queued
        // Only used in rows where the answer was sent; elsewhere no bytes are on their way that a
        // relay could confirm.
        std::optional<bool> completion;                      // none: the relay never completes
        bool sent;                                           // the agent got the answer's bytes
        std::vector<Outcome> outcomes;
        // The result of the last delivery for each source: true once confirmed, false when refused
        // or timed out, and no entry if nothing was sent.
        std::map<std::string, bool> checks;
    };
    const auto running = Passing::running;
    auto presenting = [](Harness& t, const Uuid&) { t.model.presentationMode = true; };
    const Row rows[] = {
        {"confirmed",
         10,
         running,
         "allow",
         {},
         true,
         true,
         {Outcome::delivered},
         {{kSource, true}}},
        {"not confirmed",
         10,
         running,
         "deny",
         {},
         false,
         true,
         {Outcome::unconfirmed},
         {{kSource, false}}},
        {"completion never comes",
         10,
         running,
         "allow",
         {},
         std::nullopt,
         true,
         {Outcome::unconfirmed},
         {{kSource, false}}},
        {"handed back after 40 s",
         40,
         running,
         std::nullopt,
         {},
         {},
         false,
         {Outcome::returned},
         {}},
        {"answered at 45 s", 45, Passing::wallJump, "allow", {}, {}, false, {Outcome::expired}, {}},
        {"handed back at 45 s",
         45,
         Passing::wallJump,
         std::nullopt,
         {},
         {},
         false,
         {Outcome::expired},
         {}},
        {"hidden in presentation mode", 10, running, "allow", presenting, {}, false, {}, {}},
        {"revealed in presentation mode",
         10,
         running,
         "allow",
         [](Harness& t, const Uuid& id) {
             // The order is needed: reveal() works only while reviewing and only for the current
             // request, so review() must select this one first.
             t.model.presentationMode = true;
             t.q().review(id);
             t.q().reveal(id);
         },
         true,
         true,
         {Outcome::delivered},
         {{kSource, true}}},
        {"handed back while hidden",
         10,
         running,
         std::nullopt,
         presenting,
         {},
         false,
         {Outcome::returned},
         {}},
        {"answer that does not fit", 10, running, "yes", {}, {}, false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Harness t;
        Prompt p = approval(t.clock.now());
        auto answer = t.send(p);
        ASSERT_TRUE(pending(*answer));
        if (row.prepare) row.prepare(t, p.id);
        if (row.passing == Passing::running)
            t.scheduler.advance(row.after);
        else
            t.clock.setNow(p.created + row.after);
        t.q().resolve(p.id, row.answer);

        if (row.sent) {
            ASSERT_EQ(answer->calls.size(), 1u);
            // The expected bytes are built as of the creation time, when the request is surely
            // open, and then compared with what the agent received 10 s later.
            EXPECT_EQ(answer->calls[0], writeJson(*p.answer(*row.answer, p.created)));
            // A sent request moves to a middle state: it stays in prompts() but is listed as
            // sending and no longer takes an answer, until the relay reports or the receipt time
            // runs out.
            EXPECT_TRUE(t.q().sending().count(p.id));
            EXPECT_FALSE(t.q().awaitsAnswer(p.id));
            // An answer on its way is neither expired nor dismissed.
            t.q().expire(t.clock.now() + 100);
            t.q().dismiss(kKey);
            EXPECT_EQ(t.q().prompts().size(), 1u);
            if (row.completion) {
                answer->completion(*row.completion);
            } else {
                const double receipt = RequestQueue::Options{}.receiptTimeout;
                // The receipt time counts from the end of the answer window, not from the sending.
                // The clock stands at creation plus 10 s, so this stops 0.1 s short of window plus
                // receipt, and the 0.2 s after it crosses the limit.
                t.scheduler.advance(Prompt::kAnswerWindow + receipt - row.after - 0.1);
                EXPECT_TRUE(t.q().sending().count(p.id));
                t.scheduler.advance(0.2);
                EXPECT_TRUE(t.q().sending().empty());
                answer->completion(true);  // too late: already settled as unconfirmed
            }
            EXPECT_TRUE(t.q().sending().empty());
        } else if (row.outcomes.empty()) {
            EXPECT_TRUE(pending(*answer));  // nothing happened; still queued
            EXPECT_EQ(t.q().prompts().size(), 1u);
        } else {
            EXPECT_TRUE(answeredEmpty(*answer));
        }
        // Compared before the harness releases the rest. A hidden request or an ill-fitting answer
        // such as "yes" must give no notice at this point, though the cleanup later returns the
        // card.
        EXPECT_EQ(t.model.outcomes(), row.outcomes);
        EXPECT_EQ(t.q().deliveryChecks(), row.checks);
        if (!row.outcomes.empty()) {
            EXPECT_TRUE(t.q().prompts().empty());
        }
    }
}

TEST(RequestQueue, ReplyThatCannotBeWrittenIsHandedBackAtOnce) {
    Harness h;
    // Makes every reply unwritable. It is set before the first send(), while the queue does not
    // exist yet.
    h.options.write = [](const Json&) { return std::optional<std::string>(); };
    Prompt p = approval(h.clock.now());
    auto answer = h.send(p);
    h.q().resolve(p.id, "allow");
    EXPECT_TRUE(answeredEmpty(*answer));
    EXPECT_TRUE(h.q().prompts().empty());
    // The failure ends the request as returned and not as unconfirmed, because no bytes of the
    // answer left the queue.
    EXPECT_EQ(h.model.outcomes(), std::vector<Outcome>{Outcome::returned});
    EXPECT_EQ(h.scheduler.pendingTimers(), 0u);
}

TEST(RequestQueue, DeliveredAnswerSettlesTheSessionOnlyAfterItsLastRequest) {
    Harness h;
    Prompt first = approval(h.clock.now(), "call-1");
    Prompt second = approval(h.clock.now(), "call-2");
    auto a = h.send(first);
    auto b = h.send(second);
    h.q().resolve(first.id, "allow");
    a->completion(true);
    // The session still has the second request open, so reporting it as settled now would hide
    // that it is waiting.
    EXPECT_TRUE(h.model.settled.empty());
    h.q().resolve(second.id, "deny");
    b->completion(true);
    // Settled once, and after a deny: what counts is that the last answer was delivered, not what
    // it said.
    EXPECT_EQ(h.model.settled, std::vector<std::string>{kKey});
    ASSERT_EQ(h.model.notices.size(), 2u);
    EXPECT_EQ(h.model.notices[1].source, kSource);
    EXPECT_EQ(h.model.notices[1].project, "/work/app");
    EXPECT_EQ(h.model.finished, 1);
}

TEST(RequestQueue, ReviewSelectionAndReveal) {
    Harness h;
    h.q().review(std::nullopt);
    EXPECT_FALSE(h.q().reviewing());  // nothing to review

    Prompt a = approval(h.clock.now(), "a"), b = approval(h.clock.now(), "b"),
           c = approval(h.clock.now(), "c");
    h.send(a);
    h.send(b);
    h.send(c);
    EXPECT_EQ(h.q().current()->id, a.id);
    // Only the direction of the argument counts. From a, a step of 5 among three cards would land
    // on c if it were counted out, but the selection moves by one, to b.
    h.q().next(5);
    EXPECT_EQ(h.q().current()->id, b.id);
    // Zero counts as forward, so the selection goes from b to c.
    h.q().next(0);
    EXPECT_EQ(h.q().current()->id, c.id);
    h.q().next(1);
    EXPECT_EQ(h.q().current()->id, a.id);  // wraps
    // Any negative number is one step back, here from a round to c. Counted out, three steps back
    // would have ended on a again.
    h.q().next(-3);
    EXPECT_EQ(h.q().current()->id, c.id);

    h.model.presentationMode = true;
    h.q().reveal(c.id);
    EXPECT_FALSE(h.q().revealed());  // only while reviewing
    // Moves the selection from c to b as well as starting the review, so the attempt on c that
    // follows fails for not being current.
    h.q().review(b.id);
    EXPECT_TRUE(h.q().reviewing());
    h.q().reveal(c.id);
    EXPECT_FALSE(h.q().revealed());  // not the current request
    h.q().reveal(b.id);
    EXPECT_EQ(h.q().revealed(), b.id);
    EXPECT_TRUE(h.q().canSee(b.id));
    EXPECT_FALSE(h.q().canSee(a.id));
    h.q().next(1);
    EXPECT_FALSE(h.q().revealed());  // a new selection conceals

    h.q().review(Uuid::random());  // not queued: the selection stays
    EXPECT_EQ(h.q().current()->id, c.id);
    h.q().releaseAll();
    EXPECT_FALSE(h.q().reviewing());
    // Releasing hands all three back, but the finished callback below still runs just once.
    EXPECT_EQ(h.model.outcomes(), std::vector<Outcome>(3, Outcome::returned));
    EXPECT_EQ(h.model.finished, 1);
}

TEST(RequestQueue, CompletionsAndTimersOutliveNoQueue) {
    Harness h;
    Prompt p = approval(h.clock.now());
    auto answer = h.send(p);
    h.send(approval(h.clock.now(), "call-2"));
    h.q().resolve(p.id, "allow");
    // Destroys the queue with one answer on its way and one request waiting. Its timers must go
    // with it, and the completion the test still holds must do nothing when called.
    h.queue.reset();
    EXPECT_EQ(h.scheduler.pendingTimers(), 0u);
    answer->completion(true);  // the h.queue is gone: nothing to reach
    h.scheduler.advance(60);
    EXPECT_TRUE(h.model.notices.empty());
    h.answers.pop_back();  // the destroyed h.queue never answered the second one
}

TEST(RequestQueue, DraftsAreKeptOnlyWhileTheRequestAwaitsItsAnswer) {
    Harness t;
    Prompt question = approval(t.clock.now(), "call-q");
    // Turns the approval into a question with one choice. The draft sent below is not that choice,
    // so it also shows that free text is accepted, with its spaces kept.
    question.isApproval = false;
    question.action.reset();
    question.body = "Which?";
    question.choices = {"A"};
    question.originalQuestion = Json{{"questions", Json::array()}};
    t.send(question);
    t.q().setDraft(question.id, " typed ");
    EXPECT_EQ(t.q().drafts().at(question.id), " typed ");

    t.q().resolve(question.id, " typed ");
    ASSERT_TRUE(t.q().sending().count(question.id));
    // The card may still report edits while the answer travels; they are dropped.
    t.q().setDraft(question.id, "later");
    EXPECT_EQ(t.q().drafts().at(question.id), " typed ");
    t.answers.back()->completion(true);
    // The draft lives on while the answer travels and is dropped once the request has ended. After
    // that, the id is treated like one that was never queued.
    EXPECT_TRUE(t.q().drafts().empty());

    t.q().setDraft(question.id, "after the end");
    t.q().setDraft(Uuid::random(), "never queued");
    EXPECT_TRUE(t.q().drafts().empty());
}

}  // namespace
}  // namespace korvane
