#pragma once
// The panel's queue of agents' requests (approvals and questions): which hook messages it
// takes and which it answers empty at once, how long a request waits (45 s from its
// creation), the review state, answering, and every way a request leaves the queue with the
// outcome notice it leaves behind. Every hook message handed to `accept` is answered exactly
// once, and the queue never holds two requests with one id.
//
// Owned by the panel model, which passes what the queue needs of the rest of the model as a
// `Context`. Main thread only. Expiry and receipt tasks are Scheduler handles kept here;
// they and every reply completion hold the queue weakly, so none reaches a destroyed queue.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/PanelNotice.h"
#include "bridge/Incoming.h"
#include "bridge/Prompt.h"
#include "bridge/RelayServer.h"
#include "bridge/RelaySocket.h"
#include "core/AgentEvent.h"
#include "core/Json.h"
#include "core/SessionStore.h"
#include "platform/Clock.h"
#include "platform/Lifeline.h"
#include "platform/Scheduler.h"

namespace korvane {

class RequestQueue {
  public:
    // How a message is answered: the relay's RelayReply, or any function of its shape.
    // Empty bytes hand the decision back to the agent; the completion runs once, on the main
    // thread, true only when the hook client confirmed the answer.
    using Reply = std::function<void(std::string bytes, RelayReply::Completion completion)>;
    using Outcome = PanelNotice::Outcome;

    static constexpr double kLifetime = Prompt::kAnswerWindow;

    // What the queue reads and calls of the rest of the model. Unset reads count as false
    // (`acceptsRequests` as true); unset calls are skipped.
    struct Context {
        std::function<bool(const std::string& source)> paused;
        std::function<bool(const std::string& source)> disabled;
        std::function<bool()> acceptsRequests;
        std::function<bool()> presentationMode;
        std::function<const SessionStore*()> store;  // the session table of the last update
        // Keeps the hook event (under its key) and updates the session list; `interactive`
        // when the message carried a request, queued or not.
        std::function<void(const AgentEvent& event, Interactive interactive)> record;
        // The answer to the last queued request of `owner` arrived: its hook event, when
        // still waiting, goes idle and the session counts as read.
        std::function<void(const std::string& owner)> settle;
        std::function<void(PanelNotice notice)> showNotice;
        std::function<void()> onRequestsFinished;  // the queue became empty
        std::function<void()> changed;             // published state changed
    };

    struct Options {
        // How long after the reply window the relay may still confirm an answer: writing it
        // (begun inside the window) and waiting for the hook client's receipt. An answer
        // still unconfirmed at created + kLifetime + this ends as `unconfirmed`.
        double receiptTimeout = RelayTimings{}.send + RelayTimings{}.acknowledgement;
        // Serialises a reply document; no value (or empty text) is a failure.
        std::function<std::optional<std::string>(const Json& reply)> write = writeReply;
    };

    // writeJson, with any failure of the writer as no value.
    static std::optional<std::string> writeReply(const Json& reply);

    RequestQueue(Scheduler& scheduler, const Clock& clock, Context context, Options options);
    RequestQueue(Scheduler& scheduler, const Clock& clock, Context context)
        : RequestQueue(scheduler, clock, std::move(context), Options{}) {}
    ~RequestQueue() = default;
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    // Takes one hook message. Refused whole (answered empty, nothing recorded): a paused
    // source, an event older than the stored session or of a superseded turn, a request of
    // another session, one 45 s old or older, one whose id is queued, a repeated tool call
    // (same session, turn and call id within 45 s; a queued card of that call that no longer
    // matches goes back too). Otherwise a new turn or an ended session cancels the session's
    // cards, a finished tool call cancels its card, and the request is queued unless requests
    // are off or its source is hidden (then answered empty); the event is recorded.
    void accept(Incoming message, Reply deliver);

    // Opens the review (when anything is queued), selecting `id` when it is queued.
    void review(std::optional<Uuid> id);
    // Closes the review: the panel was hidden or the header chip was tapped.
    void endReview();
    // In presentation mode: shows the details of the current request while reviewing.
    void reveal(const Uuid& id);
    void conceal();
    bool canSee(const Uuid& id) const;
    // One step forward (step >= 0) or back, wrapping; only the sign counts.
    void next(int step);

    // Answers a request, or with no answer hands it back to the agent.
    void resolve(const Uuid& id, const std::optional<std::string>& answer);
    // Withdraws every request whose lifetime ended at or before `now`.
    void expire(Date now);
    // Hands every request back (requests switched off, quit).
    void releaseAll();
    // Hands back every request of one agent source (the source was paused).
    void release(const std::string& source);
    // Cancels every request of a session (new turn, session ended, source disabled).
    void dismiss(const std::string& owner);

    // The typed answer of a request that still waits for its answer; otherwise dropped.
    void setDraft(const Uuid& id, std::string text);
    // The source's hook handler came or went: its last delivery says nothing any more.
    void forgetDeliveryCheck(const std::string& source);

    const std::vector<Prompt>& prompts() const { return m_prompts; }
    // The selected request when queued, else the first one.
    const Prompt* current() const;
    // Whether the request still waits for its answer (not yet sent nor withdrawn).
    bool awaitsAnswer(const Uuid& id) const { return m_replies.count(id) != 0; }
    const std::set<Uuid>& sending() const { return m_sending; }
    const std::map<Uuid, std::string>& drafts() const { return m_drafts; }
    const std::optional<Uuid>& selected() const { return m_selected; }
    bool reviewing() const { return m_reviewing; }
    const std::optional<Uuid>& revealed() const { return m_revealed; }
    // Per source: whether its last answer was confirmed (true) or not (false).
    const std::map<std::string, bool>& deliveryChecks() const { return m_deliveryChecks; }

  private:
    // A tool call already seen: the session, its turn and the tool-call id.
    struct Call {
        std::string owner;
        std::string turn;
        std::string tool;
        auto operator<=>(const Call&) const = default;
    };

    void withdraw(const Uuid& id, Outcome reason);
    void finish(const Uuid& id, Outcome reason);
    void completed(const Uuid& id, bool delivered);
    void select(std::optional<Uuid> id);
    void setReviewing(bool reviewing);
    const Prompt* find(const Uuid& id) const;
    bool queuedFor(const std::string& owner) const;
    void changed();

    Scheduler& m_scheduler;
    const Clock& m_clock;
    Context m_context;
    Options m_options;

    std::vector<Prompt> m_prompts;
    std::map<Uuid, Reply> m_replies;
    std::map<Uuid, Scheduler::Handle> m_timeouts;
    std::map<Uuid, Scheduler::Handle> m_receipts;  // answers on their way
    std::map<Call, Date> m_seenCalls;
    std::set<Uuid> m_sending;
    std::map<Uuid, std::string> m_drafts;
    std::optional<Uuid> m_selected;
    bool m_reviewing = false;
    std::optional<Uuid> m_revealed;
    std::map<std::string, bool> m_deliveryChecks;
    Lifeline m_lifeline;  // what delayed tasks and completions hold weakly; ends first
};

}  // namespace korvane
