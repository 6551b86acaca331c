#pragma once
// PanelWindow for tests: keeps its frame and visibility and records every call it was given,
// in order, so a test can tell a focused show from an unfocused one and count frame changes.

#include <string>
#include <vector>

#include "platform/PanelWindow.h"

namespace korvane::testing {

class FakePanelWindow final : public PanelWindow {
  public:
    bool visible() const override { return m_visible; }
    ScreenRect frame() const override { return m_frame; }
    void setFrame(const ScreenRect& frame) override {
        m_frame = frame;
        ++m_frameChanges;
        m_calls.push_back("setFrame");
    }
    void show(WindowFocus focus) override {
        m_visible = true;
        if (focus == WindowFocus::take) m_focused = true;
        m_calls.push_back(focus == WindowFocus::take ? "show focused" : "show");
    }
    void hide() override {
        m_visible = false;
        m_focused = false;
        m_calls.push_back("hide");
    }

    bool focused() const { return m_focused; }
    int frameChanges() const { return m_frameChanges; }
    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

  private:
    bool m_visible = false;
    bool m_focused = false;
    ScreenRect m_frame;
    int m_frameChanges = 0;
    std::vector<std::string> m_calls;
};

}  // namespace korvane::testing
