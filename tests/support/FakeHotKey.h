#pragma once
// HotKey for tests: records every grab and release, answers with a status the test chooses,
// and runs the held action when the test presses the combination. No descriptor. One thread.

#include <cstdint>
#include <vector>

#include "platform/HotKey.h"

namespace korvane::testing {

class FakeHotKey final : public HotKey {
  public:
    struct Grab {
        uint32_t keysym = 0;
        Modifiers modifiers = 0;
        bool operator==(const Grab&) const = default;
    };

    Status grab(uint32_t keysym, Modifiers modifiers, Action onPressed) override;
    void release() override;
    Status status() const override { return m_status; }
    int fd() const override { return -1; }
    void dispatch() override { ++m_dispatches; }

    // Later grabs of `keysym` + `modifiers` answer `status` (`taken`, `wayland`, ...).
    void refuse(uint32_t keysym, Modifiers modifiers, Status status);
    // Runs the action when a combination is active; false when none is.
    bool press();

    // Every grab asked for, in order, and how many releases came (grab releases first, too).
    const std::vector<Grab>& grabs() const { return m_grabs; }
    int releases() const { return m_releases; }
    int dispatches() const { return m_dispatches; }

  private:
    struct Refusal {
        Grab grab;
        Status status;
    };

    std::vector<Grab> m_grabs;
    std::vector<Refusal> m_refusals;
    int m_releases = 0;
    int m_dispatches = 0;
    Status m_status = Status::none;
    Action m_action;
};

}  // namespace korvane::testing
