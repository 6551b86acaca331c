/*
 * Classifies presses from a held flag and the last release time.
 */
#include "platform/x11/KeyRepeat.h"

namespace korvane {

bool KeyRepeat::press(uint32_t time) {
    // Released at 500, a press at 500 is a repeat and one at 501 is new.
    const bool repeat = m_held && (!m_releasedAt || *m_releasedAt == time);
    m_held = true;
    m_releasedAt.reset();
    return !repeat;
}

void KeyRepeat::release(uint32_t time) {
    if (m_held) m_releasedAt = time;
}

void KeyRepeat::reset() {
    m_held = false;
    m_releasedAt.reset();
}

}  // namespace korvane
