#pragma once
// Claude Desktop's latest plan usage, read from its "plan-usage-history.json": the time of the
// newest sample and its readings of the 300- and 10080-minute windows. A history that mixes
// organisations, is a week old or lies in the future gives no reading. Plain values; pure
// functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "core/WindowLimit.h"

namespace korvane {

struct ClaudeHistory {
    struct Reading {
        int64_t minutes = 0;  // 300 or 10080
        double used = 0;      // percent used, 0...100
        bool operator==(const Reading&) const = default;

        // round(100 − used) and "%", or "<1%" when that is 0 while used is below 100.
        std::string remaining() const;
    };

    Date date = 0;                 // the newest sample
    std::vector<Reading> periods;  // one or two, the 300-minute one first

    bool operator==(const ClaudeHistory&) const = default;

    static constexpr size_t kMaxFile = 2097152;
    // A newest sample this old or older is not used.
    static constexpr double kMaxAge = 604800;

    // No value for anything but a version-2 history whose newest sample belongs to the one
    // organisation of the file, is less than kMaxAge old at `now` and carries a percentage.
    static std::optional<ClaudeHistory> parse(std::string_view bytes, Date now);

    // The readings whose window had not ended by `now` and that no window in `excluding` of
    // the same length has reset since the sample was taken.
    std::vector<Reading> available(Date now, const std::vector<WindowLimit>& excluding) const;
};

}  // namespace korvane
