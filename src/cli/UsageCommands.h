#pragma once
// The command-line modes that record a usage snapshot from standard input: "statusline"
// (Claude Code's status-line command; the input is echoed byte for byte to standard output)
// and "usage <source>" (prints nothing). At most a little over UsageSnapshot::kMaxStatusLine
// bytes are held; the rest of a longer input, which no snapshot can come from, is streamed.
// Neither mode reports failure; both return exit status 0. Run synchronously on the calling
// thread.

#include <string>

namespace korvane {

// Reads `inFd` to its end, records the "Claude Code" snapshot under `home`, then echoes the
// input to `outFd`. A closed, failing or stuck output stops the echo, not the recording.
int runStatusline(int inFd, int outFd, const std::string& home);

// Reads `inFd` to its end and records `source`'s snapshot under `home`; a name outside the
// built-in sources (including the empty one) records nothing.
int runUsage(const std::string& source, int inFd, const std::string& home);

}  // namespace korvane
