#pragma once
// The request card's texts that follow from the queue and the clock alone: the position in
// the queue, the queue menu's entries, the folder name and the countdown. Pure functions;
// any thread.

#include <string>
#include <vector>

#include "bridge/Prompt.h"

namespace korvane {

enum class Presenting { no, yes };

// 1 + the index of the first queued request with `id`; 1 when it is not queued.
size_t queuePosition(const std::vector<Prompt>& prompts, const Uuid& id);
// The queue menu's entry for `prompt` at 1-based position `k`.
std::string queueEntryTitle(const Prompt& prompt, size_t k, Presenting presenting);
// The last component of a path ("/a/b/" → "b", "/" → "/").
std::string lastPathComponent(const std::string& path);
// Time left until `deadline`, in whole seconds rounded up: "m:ss", "h:mm:ss" above an hour,
// "0:00" once passed.
std::string countdownText(double deadline, double now);

}  // namespace korvane
