#pragma once
// When the panel and the island show and hide: on the user's demand (tray item, island
// click, hot key, reopen), automatically for requests, alerts and quota warnings, and by
// resting the pointer on the island; closed again by clicks outside the app, timers, the
// pointer leaving a hover-opened panel, and keys. It also places both windows on the
// screens (through `PanelLayout`) and handles the panel's keys (through `panelKeyAction`).
//
// States, from the panel's visibility and two flags: hidden; open by the user; open
// automatically (`automaticPopup`: hides 5 s after an alert, a warning or the queue
// emptying, 1 s after the pointer leaves it); open by hovering (`hoverOpened`: hides once
// the pointer is outside the panel, the island and the corridor between them). A pinned
// panel, a waiting request or the pointer inside the panel keeps every automatic hide off;
// hiding ends the review, clears the footer note and unpins.
//
// It installs the model's callbacks `onRequest`, `onRequestsFinished`, `onQuotaWarning`,
// `onAlert`, `onHide` and `onPlacement`, both event monitors and the screens' change
// callback; it removes the monitors and the screens' callback when destroyed. Its timers are
// Scheduler handles in fields, each cancelled before one of its kind starts, and every
// delayed task and callback holds the behaviour through a Lifeline.
//
// Ownership: the model, the scheduler, the clock and the ports are borrowed and must outlive
// it. Thread: main thread only.

#include <functional>
#include <optional>

#include "app/model/IslandStyle.h"
#include "app/model/PanelKeys.h"
#include "app/model/PanelLayout.h"
#include "app/model/PanelModel.h"
#include "platform/Clock.h"
#include "platform/EventMonitors.h"
#include "platform/Lifeline.h"
#include "platform/PanelWindow.h"
#include "platform/Scheduler.h"
#include "platform/Screens.h"

namespace korvane {

class PanelBehaviour {
  public:
    struct Ports {
        PanelWindow& panel;
        PanelWindow& island;
        Screens& screens;
        EventMonitors& monitors;
    };

    static constexpr double kHoverOpen = 0.22;
    static constexpr double kHoverCheck = 0.25;
    static constexpr double kRecheck = 0.35;  // a second layout after a screen change
    static constexpr double kCorridor = 24;   // the widest gap from the island to the panel
    static constexpr unsigned kAutomaticHide = 5;
    static constexpr unsigned kLeaveHide = 1;

    PanelBehaviour(PanelModel& model, Scheduler& scheduler, const Clock& clock, Ports ports);
    ~PanelBehaviour();
    PanelBehaviour(const PanelBehaviour&) = delete;
    PanelBehaviour& operator=(const PanelBehaviour&) = delete;

    // The shell's part: rebuild the island's view (and its level) for a new placement, and
    // run the text-field edits of a key (select all, undo, cut, copy, paste).
    std::function<void(const IslandPlacement&)> onIslandPlaced;
    std::function<void(KeyAction)> onTextEdit;

    void show(WindowFocus focus);
    void hide();
    // The tray item: hides a visible panel, else shows it focused (unless the click on the
    // item already hid it as a press outside, a moment ago).
    void toggle();
    // A click on the island: hides a panel the user opened, else shows it focused.
    void islandClicked();
    // The hot key, with the pointer's position: with "usePointerScreen" the panel opens on
    // the screen under the pointer.
    void toggleFromKeyboard(ScreenPoint pointer);
    void scheduleHide(unsigned seconds);

    // The pointer entered or left the panel or the island.
    void pointerEntered(EventTarget target);
    void pointerExited(EventTarget target);

    // Places the island and, when asked or visible, the panel; once now and once 0.35 s
    // later after screens change.
    void layoutWindows(bool showingPanel);
    void positionChanged();

    // What the event monitors run.
    void globalPress(ScreenPoint at);
    EventDisposition localEvent(const LocalEvent& event);

    bool hoverOpened() const { return m_hoverOpened; }
    bool automaticPopup() const { return m_automaticPopup; }
    const std::optional<IslandPlacement>& islandPlacement() const { return m_islandPlacement; }
    const std::optional<uint32_t>& keyboardDisplay() const { return m_keyboardDisplay; }

  private:
    void requested();
    void requestsFinished();
    void quotaWarning();
    void alert(const AgentEvent& session);
    void hoverCheck();
    bool inCorridor(ScreenPoint point) const;
    bool requestWaits() const;
    void endReview();
    void position(const Screen& screen, PanelAnchor anchor);
    EventDisposition key(const KeyEvent& event);
    // Runs `task` on the behaviour only while it lives.
    Scheduler::Task guarded(std::function<void(PanelBehaviour&)> task);

    PanelModel& m_model;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    Ports m_ports;

    // How soon after a press outside hid the panel a tray activation is that press's own.
    static constexpr double kTrayClickWindow = 0.5;
    double m_pressHidAt = -1e9;  // steady time
    bool m_hoverOpened = false;
    bool m_automaticPopup = false;
    std::optional<uint32_t> m_keyboardDisplay;
    std::optional<IslandPlacement> m_islandPlacement;

    Scheduler::Handle m_hideTask;
    Scheduler::Handle m_hoverTask;
    Scheduler::Handle m_displayRecheck;
    Lifeline m_lifeline;
};

}  // namespace korvane
