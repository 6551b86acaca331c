#pragma once
// StatusItem for tests: keeps the title and tooltip, counts the title changes, and runs the
// item's actions when the test clicks it or picks a menu entry. One thread.

#include <utility>

#include "platform/StatusItem.h"

namespace korvane::testing {

class FakeStatusItem final : public StatusItem {
  public:
    void setActions(Actions actions) override { m_actions = std::move(actions); }
    const std::string& title() const override { return m_title; }
    void setTitle(const std::string& title) override {
        m_title = title;
        ++m_titleChanges;
    }
    const std::string& toolTip() const override { return m_toolTip; }
    void setToolTip(const std::string& toolTip) override { m_toolTip = toolTip; }
    void show() override { m_shown = true; }
    void hide() override { m_shown = false; }

    bool shown() const { return m_shown; }
    int titleChanges() const { return m_titleChanges; }
    void click() const {
        if (m_actions.toggle) m_actions.toggle();
    }
    void chooseOpen() const {
        if (m_actions.open) m_actions.open();
    }
    void chooseQuit() const {
        if (m_actions.quit) m_actions.quit();
    }

  private:
    Actions m_actions;
    std::string m_title;
    std::string m_toolTip;
    bool m_shown = false;
    int m_titleChanges = 0;
};

}  // namespace korvane::testing
