#pragma once
// EventMonitors for tests: holds the installed handlers and lets a test deliver a global
// press or a local event to them, as the platform would.

#include <utility>

#include "platform/EventMonitors.h"

namespace korvane::testing {

class FakeEventMonitors final : public EventMonitors {
  public:
    void setGlobalPress(GlobalPress pressed) override { m_global = std::move(pressed); }
    void setLocal(Local handler) override { m_local = std::move(handler); }

    bool installed() const { return m_global && m_local; }
    bool removed() const { return !m_global && !m_local; }
    void pressOutside(ScreenPoint at) {
        if (m_global) m_global(at);
    }
    // Unhandled events pass, as with no monitor.
    EventDisposition deliver(const LocalEvent& event) {
        return m_local ? m_local(event) : EventDisposition::pass;
    }

  private:
    GlobalPress m_global;
    Local m_local;
};

}  // namespace korvane::testing
