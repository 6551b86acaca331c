#pragma once
// EventMonitors on Qt. Local: an application event filter that sees the left-button presses,
// key presses (a modifier key alone is none) and wheel turns of the app's windows before their
// widgets do, as LocalEvents (the window they belong to, the key's role and layout-independent
// position from its scan code, what holds the text focus and whether an input method composes
// there). Global: X Input raw presses of the left and right buttons on the root window, read from
// Qt's own X connection; a press whose pointer is over any of the app's visible windows (popups
// included) is dropped. Raw events carry no position, so the pointer is read as the press is
// handled. Without an X connection (offscreen, Wayland) no global presses arrive.
//
// Ownership: owned by the shell; the two windows are borrowed (either may be null, and a
// deleted one is no longer recognised). Thread: main thread, after the QApplication exists. Not
// copyable.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "platform/EventMonitors.h"

class QEvent;
class QKeyEvent;

namespace korvane {

class QtEventMonitors final : public EventMonitors {
  public:
    QtEventMonitors(QWidget* panel, QWidget* island);
    ~QtEventMonitors() override;
    QtEventMonitors(const QtEventMonitors&) = delete;
    QtEventMonitors& operator=(const QtEventMonitors&) = delete;

    void setGlobalPress(GlobalPress pressed) override;
    void setLocal(Local handler) override;

    // Whether raw presses are being read (an X server with the X Input extension 2.1 or later).
    bool globalPressesAvailable() const;

    // A key press as the handler sees it, with `focus` given; exposed for tests.
    static KeyEvent keyEvent(const QKeyEvent& event, TextFocus focus);
    // The letter key at an X keycode (evdev code + 8), whatever the layout.
    static KeyPosition positionOfKeycode(quint32 keycode);

  private:
    class Filter;
    class RawPresses;

    bool filter(QObject* receiver, QEvent* event);
    EventTarget targetOf(const QObject* receiver) const;
    TextFocus textFocus() const;
    void rawPress(ScreenPoint at, bool overOwnWindow);

    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_island;
    GlobalPress m_global;
    Local m_local;
    bool m_composing = false;
    std::unique_ptr<Filter> m_filter;
    std::unique_ptr<RawPresses> m_raw;
};

}  // namespace korvane
