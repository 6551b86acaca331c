/*
 * Decides when the panel opens and closes and where both windows stand. Model callbacks, event
 * monitors and timers all end in show or hide, which keep the shared flags m_hoverOpened and
 * m_automaticPopup in step with the window. Automatic openings set m_automaticPopup before they
 * call show, while a hover opening sets m_hoverOpened after it, because show clears that flag.
 * Delayed closings test their conditions when the timer fires, not when it is started.
 * layoutWindows places the island before the panel, whose position depends on it.
 */
#include "app/model/PanelBehaviour.h"

#include <algorithm>
#include <variant>

namespace korvane {

namespace {

ScreenArea area(const Screen& screen) {
    return ScreenArea{screen.frame, screen.available};
}

}  // namespace

PanelBehaviour::PanelBehaviour(PanelModel& model, Scheduler& scheduler, const Clock& clock,
                               Ports ports)
    : m_model(model), m_scheduler(scheduler), m_clock(clock), m_ports(ports) {
    // Each callback holds the behaviour through the lifeline, as the model may outlive it.
    Lifeline::Watch watch = m_lifeline.watch();
    // Wraps a member function of any parameter list as a callback that does nothing once the
    // lifeline has ended.
    auto call = [this, watch](auto member) {
        return [this, watch, member](auto&&... args) {
            if (!watch.ended()) (this->*member)(args...);
        };
    };
    m_model.onRequest = call(&PanelBehaviour::requested);
    m_model.onRequestsFinished = call(&PanelBehaviour::requestsFinished);
    m_model.onQuotaWarning = call(&PanelBehaviour::quotaWarning);
    m_model.onAlert = [this, watch](const AgentEvent& session) {
        if (!watch.ended()) alert(session);
    };
    m_model.onHide = call(&PanelBehaviour::hide);
    m_model.onPlacement = [this, watch] {
        if (!watch.ended()) layoutWindows(false);
    };
    m_ports.monitors.setGlobalPress([this, watch](ScreenPoint at) {
        if (!watch.ended()) globalPress(at);
    });
    m_ports.monitors.setLocal([this, watch](const LocalEvent& event) {
        return watch.ended() ? EventDisposition::pass : localEvent(event);
    });
    m_ports.screens.setOnChanged(call(&PanelBehaviour::positionChanged));
}

// The model's callbacks stay installed, so ending the lifeline is what silences them. It comes
// first so that nothing can enter the behaviour while the rest is taken down.
PanelBehaviour::~PanelBehaviour() {
    m_lifeline.end();
    m_ports.monitors.setGlobalPress({});
    m_ports.monitors.setLocal({});
    m_ports.screens.setOnChanged({});
}

// The task receives the behaviour as its argument, so it needs no captured pointer of its own and
// cannot run ahead of the lifeline check.
Scheduler::Task PanelBehaviour::guarded(std::function<void(PanelBehaviour&)> task) {
    return [this, watch = m_lifeline.watch(), task = std::move(task)] {
        if (!watch.ended()) task(*this);
    };
}

bool PanelBehaviour::requestWaits() const {
    return !m_model.requests().prompts().empty();
}

void PanelBehaviour::endReview() {
    if (!m_model.requests().reviewing()) return;
    m_model.requests().endReview();
    // Asked again after the queue's own endReview: conceal follows only if no review is left.
    if (!m_model.requests().reviewing()) m_model.requests().conceal();
}

// Showing and hiding.

void PanelBehaviour::show(WindowFocus focus) {
    // A hide scheduled for an earlier opening must not close this one.
    m_hideTask.cancel();
    m_hoverOpened = false;
    // Taking focus makes the panel the user's own. With keep the flag stays as the caller set it.
    if (focus == WindowFocus::take) m_automaticPopup = false;
    // Tested before the window shows, so only an opening panel starts a review, not a repeated
    // show.
    if (!m_ports.panel.visible() && requestWaits()) m_model.requests().review(std::nullopt);
    m_model.setDisplayTime(m_clock.now());
    // True because the panel may still be hidden, and the layout would otherwise return before
    // placing it.
    layoutWindows(true);
    m_ports.panel.show(focus);
}

void PanelBehaviour::hide() {
    // A hidden panel leaves everything untouched, so a press elsewhere does not cancel a pending
    // hover opening.
    if (!m_ports.panel.visible()) return;
    m_hideTask.cancel();
    m_hoverTask.cancel();
    m_hoverOpened = false;
    m_keyboardDisplay.reset();
    m_automaticPopup = false;
    m_ports.panel.hide();
    endReview();
    if (m_model.note()) m_model.setNote(std::nullopt);
    if (m_model.pinned()) m_model.setPinned(false);
}

// A press that hid the panel at 10.0 s and an activation at 10.2 s are 0.2 s apart, under
// kTrayClickWindow, so the panel stays hidden; an activation at 10.6 s opens it. The very low
// initial m_pressHidAt lets the first click through.
void PanelBehaviour::toggle() {
    if (m_ports.panel.visible()) {
        hide();
        return;
    }
    // A tray host is another client: the press on its icon reached us as a press outside and
    // hid the panel just before the item's activation arrives. That click meant "close".
    if (m_clock.steady() - m_pressHidAt < kTrayClickWindow) return;
    show(WindowFocus::take);
}

void PanelBehaviour::islandClicked() {
    // A panel opened by hovering is not closed by the click but taken over: show clears both flags
    // and gives it the focus.
    if (m_ports.panel.visible() && !m_hoverOpened)
        hide();
    else
        show(WindowFocus::take);
}

void PanelBehaviour::toggleFromKeyboard(ScreenPoint pointer) {
    if (m_ports.panel.visible() && !m_hoverOpened) {
        hide();
        return;
    }
    if (m_model.settings().usePointerScreen()) {
        // Chosen before show, whose layout reads m_keyboardDisplay. If no screen contains the
        // pointer the field stays as it was.
        for (const Screen& screen : m_ports.screens.screens()) {
            if (screen.frame.contains(pointer)) {
                m_keyboardDisplay = screen.number;
                break;
            }
        }
    }
    show(WindowFocus::take);
}

void PanelBehaviour::scheduleHide(unsigned seconds) {
    m_hideTask = m_scheduler.after(
        seconds, guarded([](PanelBehaviour& self) {
            // Emptied first, as pointerExited starts a new hide only while this handle is
            // inactive. If a test below keeps the panel open, nothing is rescheduled here; leaving
            // the panel or the queue emptying starts the next delay.
            self.m_hideTask = {};
            if (self.m_model.pinned() || self.requestWaits()) return;
            if (self.m_ports.panel.frame().contains(self.m_ports.screens.pointer())) return;
            self.hide();
        }));
}

// The model's callbacks.

void PanelBehaviour::requested() {
    // An open panel is left as it is. No hide is scheduled for a new one either, since a waiting
    // request would block it; requestsFinished starts the delay.
    if (m_ports.panel.visible()) return;
    m_model.requests().review(std::nullopt);
    m_automaticPopup = true;
    show(WindowFocus::keep);
}

void PanelBehaviour::requestsFinished() {
    if (m_automaticPopup && m_ports.panel.visible()) scheduleHide(kAutomaticHide);
}

// A warning gives an automatic panel a fresh five seconds and leaves a panel the user opened
// without a timer.
void PanelBehaviour::quotaWarning() {
    if (!m_ports.panel.visible()) {
        m_automaticPopup = true;
        show(WindowFocus::keep);
    }
    if (m_automaticPopup) scheduleHide(kAutomaticHide);
}

void PanelBehaviour::alert(const AgentEvent& session) {
    // A waiting request takes precedence, so the alert is dropped, not queued.
    if (requestWaits()) return;
    const std::optional<PanelNotice>& shown = m_model.notice();
    // An activity notice gives way to a newer one. Any other kind keeps the footer, and the alert
    // then does not open the panel either.
    if (shown && !std::holds_alternative<PanelNotice::Activity>(shown->kind)) return;
    m_model.showNotice(
        PanelNotice{PanelNotice::Activity{session.phase}, session.source, session.project});
    if (!m_ports.panel.visible()) {
        m_automaticPopup = true;
        show(WindowFocus::keep);
    }
    // A panel the user opened is not closed by alerts.
    if (m_automaticPopup) scheduleHide(kAutomaticHide);
}

// The pointer over the island and the panel.

void PanelBehaviour::pointerEntered(EventTarget target) {
    if (m_hoverOpened && target != EventTarget::other) {
        m_hoverTask.cancel();  // back inside: a pending close is dropped
        return;
    }
    if (target != EventTarget::island || !m_islandPlacement || m_ports.panel.visible()) return;
    // The placement is copied at entry. If the island has moved or changed size by the time the
    // delay ends, or the pointer has left it, nothing opens.
    m_hoverTask = m_scheduler.after(
        kHoverOpen, guarded([placement = *m_islandPlacement](PanelBehaviour& self) {
            if (self.m_ports.panel.visible() || self.m_islandPlacement != placement) return;
            if (!placement.frame.contains(self.m_ports.screens.pointer())) return;
            self.show(WindowFocus::keep);
            // Set after show, which clears it.
            self.m_hoverOpened = true;
        }));
}

void PanelBehaviour::pointerExited(EventTarget target) {
    // A hide already running keeps its own delay and is not shortened to one second.
    if (target == EventTarget::panel && m_automaticPopup && !m_hideTask.active() && !requestWaits())
        scheduleHide(kLeaveHide);
    if (!m_hoverOpened && target != EventTarget::island) return;
    m_hoverTask.cancel();  // leaving the island early opens nothing
    if (!m_hoverOpened) return;
    m_hoverTask =
        m_scheduler.after(kHoverCheck, guarded([](PanelBehaviour& self) { self.hoverCheck(); }));
}

void PanelBehaviour::hoverCheck() {
    // Stops checking without closing; the next pointer exit starts again.
    if (!m_hoverOpened || m_model.pinned() || requestWaits()) return;
    const ScreenPoint pointer = m_ports.screens.pointer();
    // Back inside: the next exit starts a new check.
    if (m_islandPlacement && m_islandPlacement->frame.contains(pointer)) return;
    if (m_ports.panel.frame().contains(pointer)) return;
    // Between the windows the pointer may be on its way from one to the other, so it is polled
    // until it arrives or strays.
    if (inCorridor(pointer)) {
        m_hoverTask = m_scheduler.after(kHoverCheck,
                                        guarded([](PanelBehaviour& self) { self.hoverCheck(); }));
        return;
    }
    hide();
}

// With the island's bottom at 50 and the panel's top at 58 the gap is 8, so heights 50 to 58
// count, from the leftmost edge of the two windows to the rightmost. A gap of 30 exceeds kCorridor
// and gives no corridor, nor do windows that touch or overlap.
bool PanelBehaviour::inCorridor(ScreenPoint point) const {
    if (!m_islandPlacement) return false;
    const ScreenRect& island = m_islandPlacement->frame;
    const ScreenRect panel = m_ports.panel.frame();
    const double gap = panel.y - island.bottom();
    if (gap <= 0 || gap > kCorridor) return false;
    const double left = std::min(island.x, panel.x);
    const double right = std::max(island.right(), panel.right());
    return point.x >= left && point.x <= right && point.y >= island.bottom() && point.y <= panel.y;
}

// Placement.

void PanelBehaviour::layoutWindows(bool showingPanel) {
    const std::vector<Screen> screens = m_ports.screens.screens();
    if (screens.empty()) return;
    // No notch here, and the tray item's place is unknown: the primary screen.
    const Screen& main = screens.front();

    if (!m_model.settings().island()) {
        // Turning the island off also ends hovering: a panel it opened stays, no longer closed by
        // the pointer leaving.
        m_islandPlacement.reset();
        m_hoverTask.cancel();
        m_hoverOpened = false;
        if (m_ports.island.visible()) m_ports.island.hide();
    } else {
        const IslandPlacement placement =
            PanelLayout::island(area(main), m_model.indicator().activity().size());
        if (m_islandPlacement != placement) {
            // Stored before the callback, so a reader of islandPlacement there gets the new value.
            m_islandPlacement = placement;
            if (onIslandPlaced) onIslandPlaced(placement);
        }
        if (m_ports.island.frame() != placement.frame) m_ports.island.setFrame(placement.frame);
        if (!m_ports.island.visible()) m_ports.island.show(WindowFocus::keep);
    }

    if (!showingPanel && !m_ports.panel.visible()) return;
    // The island stands only on the main screen, so on another screen the panel hangs from the top
    // bar instead.
    if (m_keyboardDisplay && m_model.settings().usePointerScreen()) {
        auto chosen = std::find_if(screens.begin(), screens.end(), [&](const Screen& screen) {
            return screen.number == *m_keyboardDisplay;
        });
        if (chosen != screens.end()) {
            position(*chosen,
                     chosen->number == main.number ? PanelAnchor::island : PanelAnchor::topBar);
            return;
        }
    }
    // The chosen screen is gone (or the setting is off): back on the main screen.
    m_keyboardDisplay.reset();
    position(main, PanelAnchor::island);
}

void PanelBehaviour::position(const Screen& screen, PanelAnchor anchor) {
    const ScreenRect frame = PanelLayout::panel(area(screen), m_islandPlacement, anchor);
    if (m_ports.panel.frame() != frame) m_ports.panel.setFrame(frame);
}

void PanelBehaviour::positionChanged() {
    layoutWindows(false);
    // A further change within the delay replaces the pending pass, so a burst of changes ends in
    // one late layout.
    m_displayRecheck = m_scheduler.after(
        kRecheck, guarded([](PanelBehaviour& self) { self.layoutWindows(false); }));
}

// Events.

void PanelBehaviour::globalPress(ScreenPoint at) {
    if (m_model.pinned()) return;
    // Presses on our own windows never hide, whatever the monitor let through.
    if (m_ports.panel.visible() && m_ports.panel.frame().contains(at)) return;
    if (m_ports.island.visible() && m_ports.island.frame().contains(at)) return;
    // Recorded only when this press really hides the panel; otherwise it would make toggle ignore
    // an ordinary tray click.
    if (m_ports.panel.visible()) m_pressHidAt = m_clock.steady();
    hide();
}

EventDisposition PanelBehaviour::localEvent(const LocalEvent& event) {
    if (!m_ports.panel.visible() || event.target != EventTarget::panel)
        return EventDisposition::pass;
    // Using the panel in any way stops its timer and ends hover closing. During a review
    // m_automaticPopup is kept, so the panel can still close by itself once the requests are
    // answered.
    m_hideTask.cancel();
    m_hoverOpened = false;
    if (!m_model.requests().reviewing()) m_automaticPopup = false;
    if (event.kind != LocalEvent::Kind::key) return EventDisposition::pass;
    return key(event.key);
}

EventDisposition PanelBehaviour::key(const KeyEvent& event) {
    const RequestQueue& queue = m_model.requests();
    // Null when the queue has no current request, which becomes CurrentRequest::none below.
    const Prompt* current = queue.current();
    KeyContext context;
    context.tab = m_model.tab();
    context.reviewing = queue.reviewing();
    context.request = !current              ? CurrentRequest::none
                      : current->isApproval ? CurrentRequest::approval
                                            : CurrentRequest::question;
    context.searchEmpty = m_model.searchText().empty();

    const KeyAction action = panelKeyAction(event, context);
    switch (action) {
        case KeyAction::pass:
            return EventDisposition::pass;
        case KeyAction::swallow:
            break;
        case KeyAction::endReview:
            endReview();
            break;
        case KeyAction::selectAllAndSearch:
            // Passed as a plain selectAll, since the search half is done by the model.
            if (onTextEdit) onTextEdit(KeyAction::selectAll);
            m_model.beginSearch();
            break;
        case KeyAction::search:
            m_model.beginSearch();
            break;
        case KeyAction::clearSearch:
            m_model.setSearchText("");
            break;
        case KeyAction::hide:
            hide();
            break;
        case KeyAction::selectAll:
        case KeyAction::undo:
        case KeyAction::cut:
        case KeyAction::copy:
        case KeyAction::paste:
            if (onTextEdit) onTextEdit(action);
            break;
        case KeyAction::openSelection:
            m_model.openSelection();
            break;
        case KeyAction::moveDown:
            m_model.move(1);
            break;
        case KeyAction::moveUp:
            m_model.move(-1);
            break;
    }
    // Each action but pass withholds the key from the widgets, even when onTextEdit is unset.
    return EventDisposition::swallow;
}

}  // namespace korvane
