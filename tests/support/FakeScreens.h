#pragma once
// Screens for tests: the screens and the pointer are what the test sets; `change` replaces
// the screens and calls the change callback as a screen change would.

#include <utility>
#include <vector>

#include "platform/Screens.h"

namespace korvane::testing {

class FakeScreens final : public Screens {
  public:
    explicit FakeScreens(std::vector<Screen> screens = {}) : m_screens(std::move(screens)) {}

    std::vector<Screen> screens() const override { return m_screens; }
    ScreenPoint pointer() const override { return m_pointer; }
    void setOnChanged(std::function<void()> changed) override { m_changed = std::move(changed); }

    void movePointer(ScreenPoint to) { m_pointer = to; }
    void change(std::vector<Screen> screens) {
        m_screens = std::move(screens);
        if (m_changed) m_changed();
    }
    // Replaces the screens without telling anyone, as between a change and its re-check.
    void replace(std::vector<Screen> screens) { m_screens = std::move(screens); }
    bool observed() const { return static_cast<bool>(m_changed); }

  private:
    std::vector<Screen> m_screens;
    ScreenPoint m_pointer{-100000, -100000};  // off every screen until a test moves it
    std::function<void()> m_changed;
};

}  // namespace korvane::testing
