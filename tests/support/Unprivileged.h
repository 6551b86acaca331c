#pragma once
// Runs part of a test as an ordinary user. CI runs the tests as root, to whom permission bits
// do not apply; a forked child that dropped to "nobody" (uid and gid 65534, no supplementary
// groups) meets them as any user does. When the test is not root, the child keeps its user.
// The body runs in the child after fork(): it may use what the test built before, not other
// threads, and it reports through its return value (assertions in the child never reach the
// test). Whatever it opens must be reachable by nobody: FixtureHome folders are 0700, so chmod
// the home (0711) first.

#include <sys/types.h>

#include <functional>

namespace korvane::testing {

inline constexpr uid_t kNobody = 65534;
// The child's status when it could not drop its privileges.
inline constexpr int kDropFailed = 125;

// The body's return value (0 to 124), kDropFailed, or -1 when there was no child or it did not
// exit normally.
int runUnprivileged(const std::function<int()>& body);

}  // namespace korvane::testing
