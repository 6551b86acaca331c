/*
 * Turns hook messages into a queue of cards and sees that each card's reply is spent once.
 * `accept` filters and completes a message, clears the session's outdated cards, then stores the
 * prompt, its reply function and its expiry task under one id. An entry in `m_replies` means the
 * card can still be answered or withdrawn; `resolve` moves the id to `m_sending`, where it stays
 * until `completed`. Both `withdraw` and `completed` end in `finish`, which clears the per-card
 * state and runs the outcome callbacks. Public methods call `changed` themselves after their
 * batch, because `finish` does not report the removal.
 */
#include "app/model/RequestQueue.h"

#include <algorithm>

namespace korvane {

namespace {

void noCompletion(bool) {}

// Requests of one tool call differ when the user would see something else.
bool differs(const Prompt& queued, const Prompt& repeat, const std::string& project) {
    if (queued.body != repeat.body || queued.choices != repeat.choices) return true;
    // The project is passed separately because `accept` writes it into a prompt's directory just
    // before queuing, and the repeat has not got that far.
    if (queued.directory != project) return true;
    if (queued.action.has_value() != repeat.action.has_value()) return true;
    return queued.action && queued.action->tool != repeat.action->tool;
}

}  // namespace

// Folds exceptions and empty text into no value, since empty bytes would mean "decide yourself" to
// the agent. `resolve` treats no value as a failed answer and hands the request back.
std::optional<std::string> RequestQueue::writeReply(const Json& reply) {
    try {
        std::string bytes = writeJson(reply);
        if (bytes.empty()) return std::nullopt;
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

RequestQueue::RequestQueue(Scheduler& scheduler, const Clock& clock, Context context,
                           Options options)
    : m_scheduler(scheduler),
      m_clock(clock),
      m_context(std::move(context)),
      m_options(std::move(options)) {}

void RequestQueue::accept(Incoming message, Reply deliver) {
    // Captures the reply by reference, so it must not be called after `deliver` has been moved
    // into `m_replies`.
    auto refuse = [&deliver] { deliver(std::string(), noCompletion); };
    const Date now = m_clock.now();
    AgentEvent event = std::move(message.event);
    const std::string key = event.id();
    // Taken before the gaps are filled from the stored session, so a card shows and compares the
    // project this message named, even if that is empty.
    const std::string reportedProject = event.project;

    if (m_context.paused && m_context.paused(event.source)) return refuse();

    static const SessionStore kEmpty;
    const SessionStore* store = m_context.store ? m_context.store() : nullptr;
    if (!store) store = &kEmpty;
    std::optional<AgentEvent> stored;
    if (auto it = store->sessions().find(key); it != store->sessions().end()) stored = it->second;
    // A hook event may carry few fields, so gaps are filled from the stored session. Branch,
    // parent and provider are taken from there regardless. This has to precede `isCurrent` and the
    // turn comparison below: an event without a turn then counts as part of the stored turn
    // instead of starting a new one.
    if (stored) {
        if (event.title.empty()) event.title = stored->title;
        if (event.project.empty()) event.project = stored->project;
        if (event.model.empty()) event.model = stored->model;
        if (event.turn.empty()) event.turn = stored->turn;
        event.branch = stored->branch;
        event.parent = stored->parent;
        event.provider = stored->provider;
        if (event.quota.empty()) {
            event.quota = stored->quota;
            event.quotaDate = stored->quotaDate ? stored->quotaDate : stored->date;
        }
        if (!event.context) event.context = stored->context;
    }
    if (!store->isCurrent(event)) return refuse();

    std::optional<Prompt>& request = message.request;
    if (request) {
        if (request->owner != key) return refuse();
        // The limit itself counts as expired, as in `resolve` and `expire`: a request created at
        // 100 is still taken at 144 and refused at 145.
        if (!(request->created + kLifetime > now)) return refuse();
        if (find(request->id)) return refuse();
        if (request->toolID && !request->toolID->empty()) {
            // Old entries are pruned before the lookup, so a hit means the call was seen within
            // its lifetime. An entry outlives its card, so a repeat is refused even after the
            // first card was answered.
            std::erase_if(m_seenCalls, [now](const auto& entry) { return !(entry.second > now); });
            Call call{key, event.turn, *request->toolID};
            if (m_seenCalls.count(call)) {
                // The agent asks again for the same call: at most one card per call, and a
                // card that no longer shows what the agent asks goes back to the agent.
                auto queued = std::find_if(
                    m_prompts.begin(), m_prompts.end(),
                    [&](const Prompt& p) { return p.owner == key && p.toolID == request->toolID; });
                if (queued != m_prompts.end() && differs(*queued, *request, reportedProject))
                    withdraw(queued->id, Outcome::returned);
                refuse();
                changed();
                return;
            }
            m_seenCalls[call] = request->created + kLifetime;
        }
    }

    // Runs before the new request is queued; later it would cancel the very card this message
    // brings.
    if (stored && (event.turn != stored->turn ||
                   (event.phase != Phase::running && event.phase != Phase::waiting)))
        dismiss(key);

    if (message.completedTool) {
        // Ids are collected first because `withdraw` erases from `m_prompts`, which would
        // invalidate the loop. `release`, `releaseAll`, `dismiss` and `expire` do the same.
        std::vector<Uuid> done;
        for (const Prompt& p : m_prompts)
            if (p.owner == key && p.toolID == message.completedTool) done.push_back(p.id);
        for (const Uuid& id : done)
            withdraw(id, Outcome::cancelled);
    }

    const bool takes = !m_context.acceptsRequests || m_context.acceptsRequests();
    const bool hidden = m_context.disabled && m_context.disabled(event.source);
    if (request && takes && !hidden) {
        Prompt prompt = std::move(*request);
        prompt.source = event.source;
        prompt.session = event.session;
        prompt.directory = reportedProject;
        const Uuid id = prompt.id;
        // The wait counts from creation, not arrival: created at 100 and accepted at 110, a
        // request has 35 s left. The floor of zero keeps the delay from going negative.
        const double wait = std::max(0.0, prompt.created + kLifetime - now);
        m_prompts.push_back(std::move(prompt));
        m_replies[id] = std::move(deliver);
        m_timeouts[id] = m_scheduler.after(wait, [this, watch = m_lifeline.watch(), id] {
            if (watch.ended() || !find(id)) return;
            withdraw(id, Outcome::expired);
            changed();
        });
    } else {
        refuse();
    }

    // Any card left for the session makes it waiting, even when this message reports another phase
    // and carries no request.
    if (queuedFor(key)) event.phase = Phase::waiting;
    changed();
    // `request` still holds a value after its prompt was moved out, so the test tells whether the
    // message carried one, not whether it was queued.
    if (m_context.record) m_context.record(event, request ? Interactive::yes : Interactive::no);
}

void RequestQueue::review(std::optional<Uuid> id) {
    if (m_prompts.empty()) return;
    if (id && find(*id)) select(*id);
    setReviewing(true);
    changed();
}

void RequestQueue::endReview() {
    setReviewing(false);
    changed();
}

// Only the card on screen can be revealed, and changing the selection or closing the review
// conceals it again, so a reveal does not carry over to another card.
void RequestQueue::reveal(const Uuid& id) {
    const Prompt* shown = current();
    if (!m_reviewing || !shown || shown->id != id) return;
    m_revealed = id;
    changed();
}

void RequestQueue::conceal() {
    if (!m_revealed) return;
    m_revealed.reset();
    changed();
}

bool RequestQueue::canSee(const Uuid& id) const {
    const bool presenting = m_context.presentationMode && m_context.presentationMode();
    return !presenting || m_revealed == id;
}

void RequestQueue::next(int step) {
    const Prompt* shown = current();
    if (m_prompts.size() < 2 || !shown) return;
    const size_t n = m_prompts.size();
    // `current` points into `m_prompts`, so the pointer difference is the index. Adding `n` before
    // subtracting keeps the unsigned value from wrapping below zero: with three cards, a step back
    // from 0 gives (0 + 3 - 1) % 3 = 2.
    const size_t i = static_cast<size_t>(shown - m_prompts.data());
    const size_t position = step >= 0 ? (i + 1) % n : (i + n - 1) % n;
    select(m_prompts[position].id);
    changed();
}

void RequestQueue::resolve(const Uuid& id, const std::optional<std::string>& answer) {
    const Prompt* found = find(id);
    // A card without a reply entry is already being sent, so a second answer is ignored.
    if (!found || !m_replies.count(id)) return;
    const Date now = m_clock.now();
    if (!(now < found->created + kLifetime)) {
        withdraw(id, Outcome::expired);
    } else if (!answer) {
        withdraw(id, Outcome::returned);
    } else if (!canSee(id)) {
        // Details hidden by presentation mode cannot be answered unseen, but handing back with no
        // answer is checked earlier and stays possible.
        return;
    } else {
        std::optional<Json> reply = found->answer(*answer, now);
        if (!reply) return;
        std::optional<std::string> bytes = m_options.write(*reply);
        if (!bytes || bytes->empty()) {
            // Left queued, the request would only wait for its expiry while the agent waits
            // too; hand it back now.
            withdraw(id, Outcome::returned);
            changed();
            return;
        }
        // From here `withdraw` no longer finds the id, so expiry, dismissal or release cannot send
        // a second reply while the answer is on its way. The card stays in `m_prompts` until
        // `completed`.
        Reply deliver = std::move(m_replies[id]);
        m_replies.erase(id);
        m_timeouts.erase(id);
        m_sending.insert(id);
        // The relay always completes, but nothing here waits on that: an answer still
        // unconfirmed once the receipt could no longer arrive ends as unconfirmed.
        const Lifeline::Watch watch = m_lifeline.watch();
        const double wait =
            std::max(0.0, found->created + kLifetime + m_options.receiptTimeout - now);
        // Registered before `deliver` is called, so a completion that runs inside that call finds
        // the state it has to clear. For a request created at 100 and answered at 130, the wait is
        // 15 s plus the receipt timeout.
        m_receipts[id] = m_scheduler.after(wait, [this, watch, id] {
            if (!watch.ended()) completed(id, false);
        });
        changed();
        deliver(std::move(*bytes), [this, watch, id](bool delivered) {
            if (!watch.ended()) completed(id, delivered);
        });
        return;
    }
    changed();
}

void RequestQueue::completed(const Uuid& id, bool delivered) {
    // The relay's completion and the receipt timeout both end here; the first removes the id from
    // `m_sending` and the second then does nothing.
    if (!m_sending.erase(id)) return;
    m_receipts.erase(id);
    finish(id, delivered ? Outcome::delivered : Outcome::unconfirmed);
    changed();
}

void RequestQueue::expire(Date now) {
    std::vector<Uuid> due;
    for (const Prompt& p : m_prompts)
        if (p.created + kLifetime <= now) due.push_back(p.id);
    for (const Uuid& id : due)
        withdraw(id, Outcome::expired);
    if (!due.empty()) changed();
}

void RequestQueue::releaseAll() {
    std::vector<Uuid> all;
    for (const Prompt& p : m_prompts)
        all.push_back(p.id);
    for (const Uuid& id : all)
        withdraw(id, Outcome::returned);
    if (!all.empty()) changed();
}

void RequestQueue::release(const std::string& source) {
    std::vector<Uuid> ids;
    for (const Prompt& p : m_prompts)
        if (p.source == source) ids.push_back(p.id);
    for (const Uuid& id : ids)
        withdraw(id, Outcome::returned);
    if (!ids.empty()) changed();
}

void RequestQueue::dismiss(const std::string& owner) {
    std::vector<Uuid> ids;
    for (const Prompt& p : m_prompts)
        if (p.owner == owner) ids.push_back(p.id);
    for (const Uuid& id : ids)
        withdraw(id, Outcome::cancelled);
    if (!ids.empty()) changed();
}

void RequestQueue::setDraft(const Uuid& id, std::string text) {
    // A request already answered or withdrawn keeps no draft: its card may still be typing.
    if (!awaitsAnswer(id)) return;
    m_drafts[id] = std::move(text);
    changed();
}

void RequestQueue::forgetDeliveryCheck(const std::string& source) {
    if (m_deliveryChecks.erase(source) > 0) changed();
}

const Prompt* RequestQueue::current() const {
    if (m_selected)
        if (const Prompt* p = find(*m_selected)) return p;
    return m_prompts.empty() ? nullptr : &m_prompts.front();
}

void RequestQueue::withdraw(const Uuid& id, Outcome reason) {
    auto it = m_replies.find(id);
    // The reply is taken out of the map before it is called, so a nested call for the same id
    // stops here.
    if (it == m_replies.end()) return;
    Reply deliver = std::move(it->second);
    m_replies.erase(it);
    m_timeouts.erase(id);
    deliver(std::string(), noCompletion);
    finish(id, reason);
}

void RequestQueue::finish(const Uuid& id, Outcome reason) {
    const Prompt* found = find(id);
    if (!found) return;
    // Copied because the owner, source and directory are needed after the prompt has been erased.
    const Prompt prompt = *found;
    if (m_revealed == id) conceal();
    if (reason == Outcome::delivered || reason == Outcome::unconfirmed)
        m_deliveryChecks[prompt.source] = reason == Outcome::delivered;
    m_drafts.erase(id);
    if (m_selected == id) select(std::nullopt);
    std::erase_if(m_prompts, [&id](const Prompt& p) { return p.id == id; });
    if (m_prompts.empty()) setReviewing(false);
    // Checked after the erase, so the answered card itself does not count. With two cards of one
    // session, the first delivery leaves it waiting and the second settles it.
    if (reason == Outcome::delivered && !queuedFor(prompt.owner) && m_context.settle)
        m_context.settle(prompt.owner);
    if (m_context.showNotice)
        m_context.showNotice(PanelNotice{reason, prompt.source, prompt.directory});
    if (m_prompts.empty() && m_context.onRequestsFinished) m_context.onRequestsFinished();
}

void RequestQueue::select(std::optional<Uuid> id) {
    // Selecting the same card again keeps its details revealed; any other choice hides them.
    if (m_selected == id) return;
    m_selected = id;
    conceal();
}

void RequestQueue::setReviewing(bool reviewing) {
    m_reviewing = reviewing;
    if (!reviewing) conceal();
}

const Prompt* RequestQueue::find(const Uuid& id) const {
    for (const Prompt& p : m_prompts)
        if (p.id == id) return &p;
    return nullptr;
}

bool RequestQueue::queuedFor(const std::string& owner) const {
    return std::any_of(m_prompts.begin(), m_prompts.end(),
                       [&owner](const Prompt& p) { return p.owner == owner; });
}

void RequestQueue::changed() {
    if (m_context.changed) m_context.changed();
}

}  // namespace korvane
