#pragma once
// The command-line modes that record a usage snapshot from standard input: "statusline"
// (Claude Code's status-line command; the input is echoed byte for byte to standard output)
// and "usage <source>" (prints nothing). Input is streamed: only the first
// UsageSnapshot::kMaxStatusLine + 1 bytes are kept, which is all the parser may read. Neither
// mode reports failure; both return exit status 0. Run synchronously on the calling thread.

#include <string>

namespace korvane {

// Echoes `inFd` to `outFd` until end of input and records the "Claude Code" snapshot under
// `home`. A closed or failing output stops the echo, not the recording.
int runStatusline(int inFd, int outFd, const std::string& home);

// Reads `inFd` to its end and records `source`'s snapshot under `home`; a name outside the
// built-in sources (including the empty one) records nothing.
int runUsage(const std::string& source, int inFd, const std::string& home);

}  // namespace korvane
