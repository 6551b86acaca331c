#pragma once
// Tells a fresh press of the hot key from the repeats of a held one. With detectable
// auto-repeat the server sends only presses while the key is held; without it each repeat is a
// release and a press carrying the same server time. Either way only the first press counts.
// Plain state; one thread.

#include <cstdint>
#include <optional>

namespace korvane {

class KeyRepeat {
  public:
    // True when this press is a new one (the action runs), false for a repeat.
    bool press(uint32_t time);
    void release(uint32_t time);
    // Forget the key's state (the grab was dropped or re-taken).
    void reset();

  private:
    bool m_held = false;
    std::optional<uint32_t> m_releasedAt;
};

}  // namespace korvane
