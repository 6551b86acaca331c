#pragma once
// The command-line modes behind the korvane executable: the first argument picks one of
// `--check`, `statusline`, `usage`, `hook`, `event`. Loads no GUI; runs on the calling thread.

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// `args` are the arguments after the executable's path. Returns the mode's exit status, or
// nothing when the first argument names no mode (the caller decides what a bare start does).
std::optional<int> runCommandLine(const std::vector<std::string>& args);

}  // namespace korvane
