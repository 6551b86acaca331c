/*
 * Holds at most one action: a new grab first drops the old one, and press runs it only while the
 * status is active.
 */
#include "support/FakeHotKey.h"

namespace korvane::testing {

HotKey::Status FakeHotKey::grab(uint32_t keysym, Modifiers modifiers, Action onPressed) {
    release();
    const Grab asked{keysym, modifiers};
    m_grabs.push_back(asked);
    m_status = Status::active;
    // There is no early exit, so of several refusals for the same combination the latest decides
    // the status.
    for (const Refusal& refusal : m_refusals) {
        if (refusal.grab == asked) m_status = refusal.status;
    }
    if (m_status == Status::active) m_action = std::move(onPressed);
    return m_status;
}

void FakeHotKey::release() {
    ++m_releases;
    m_action = nullptr;
    m_status = Status::none;
}

void FakeHotKey::refuse(uint32_t keysym, Modifiers modifiers, Status status) {
    m_refusals.push_back({{keysym, modifiers}, status});
}

bool FakeHotKey::press() {
    if (m_status != Status::active || !m_action) return false;
    Action action = m_action;  // the action may grab another combination
    action();
    return true;
}

}  // namespace korvane::testing
