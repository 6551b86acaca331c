/*
 * Turns the bytes of a usage history into the readings of its newest sample, and later picks those
 * that still hold. Decoding is strict: one malformed sample rejects the whole file, before parse()
 * judges version, organisation and age. The result keeps only the sample's date and its valid
 * percentages, so available() can be asked again with a later time without parsing anew.
 */
#include "usage/ClaudeHistory.h"

#include <algorithm>
#include <cmath>

#include "core/Json.h"

namespace korvane {
namespace {

// The file's records, named like its keys.
struct Usage {
    std::optional<double> fh;
    std::optional<double> sd;
};
struct Sample {
    int64_t t = 0;
    std::optional<std::string> org;
    Usage u;
};
struct Payload {
    int64_t version = 0;
    std::vector<Sample> samples;
};

// An optional member: missing or null is absent (a value of another kind fails the file).
const Json* optionalMember(const Json& object, std::string_view key) {
    const Json* value = jsonMember(object, key);
    return value && !value->is_null() ? value : nullptr;
}

std::optional<Sample> decodeSample(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto t = jsonInteger(json, "t");
    const Json* u = jsonMember(json, "u");
    if (!t || !u || !u->is_object()) return std::nullopt;
    Sample out;
    out.t = *t;
    if (const Json* org = optionalMember(json, "org")) {
        out.org = jsonString(*org);
        if (!out.org) return std::nullopt;
    }
    if (const Json* fh = optionalMember(*u, "fh")) {
        out.u.fh = jsonNumber(*fh);
        if (!out.u.fh) return std::nullopt;
    }
    if (const Json* sd = optionalMember(*u, "sd")) {
        out.u.sd = jsonNumber(*sd);
        if (!out.u.sd) return std::nullopt;
    }
    return out;
}

std::optional<Payload> decodePayload(std::string_view bytes) {
    auto root = parseJson(bytes);
    if (!root || !root->is_object()) return std::nullopt;
    auto version = jsonInteger(*root, "version");
    const Json* samples = jsonMember(*root, "samples");
    if (!version || !samples || !samples->is_array()) return std::nullopt;
    Payload out{*version, {}};
    for (const Json& element : *samples) {
        auto sample = decodeSample(element);
        if (!sample) return std::nullopt;
        out.samples.push_back(std::move(*sample));
    }
    return out;
}

// NaN fails both comparisons, so it counts as no percentage.
bool isPercent(const std::optional<double>& value) {
    return value && *value >= 0 && *value <= 100;
}

}  // namespace

std::optional<ClaudeHistory> ClaudeHistory::parse(std::string_view bytes, Date now) {
    if (bytes.size() > kMaxFile) return std::nullopt;
    auto payload = decodePayload(bytes);
    if (!payload || payload->version != 2 || payload->samples.empty()) return std::nullopt;

    // The greatest "t"; max_element keeps the first of equal ones.
    const Sample& newest =
        *std::max_element(payload->samples.begin(), payload->samples.end(),
                          [](const Sample& a, const Sample& b) { return a.t < b.t; });
    if (!newest.org || newest.org->empty()) return std::nullopt;
    // A sample without an organisation passes; one naming another than the newest does rejects the
    // whole history.
    for (const Sample& sample : payload->samples)
        if (sample.org && *sample.org != *newest.org) return std::nullopt;

    // The sample's time is in milliseconds: 1700000000000 becomes 1700000000 seconds. A sample
    // exactly kMaxAge old is already refused.
    Date date = dateFromUnix(static_cast<double>(newest.t) / 1000);
    if (date > now || now - date >= kMaxAge) return std::nullopt;

    ClaudeHistory out{date, {}};
    // An out-of-range percentage drops only its own window; the sample still counts if the other
    // one is valid.
    if (isPercent(newest.u.fh)) out.periods.push_back({300, *newest.u.fh});
    if (isPercent(newest.u.sd)) out.periods.push_back({10080, *newest.u.sd});
    if (out.periods.empty()) return std::nullopt;
    return out;
}

std::vector<ClaudeHistory::Reading> ClaudeHistory::available(
    Date now, const std::vector<WindowLimit>& excluding) const {
    double elapsed = now - date;
    std::vector<Reading> out;
    for (const Reading& reading : periods) {
        // The window cannot outlast its own length counted from the sample: a 300-minute reading
        // holds for less than 18000 seconds. A negative elapsed time, with `now` before the
        // sample, yields nothing.
        if (!(elapsed >= 0 && elapsed < static_cast<double>(reading.minutes) * 60)) continue;
        // A reset between the sample and now, both ends included, means the percentage belongs to
        // a window that has ended.
        bool superseded = std::any_of(excluding.begin(), excluding.end(), [&](auto& w) {
            return w.minutes == reading.minutes && w.reset >= date && w.reset <= now;
        });
        if (!superseded) out.push_back(reading);
    }
    return out;
}

std::string ClaudeHistory::Reading::remaining() const {
    double left = std::round(100 - used);
    // With 99.6 used, 0.4 rounds to 0 and shows "<1%"; with 100 used the result is "0%".
    if (left == 0 && used < 100) return "<1%";
    // Only NaN differs from itself; it becomes 0 because converting it to an integer is undefined.
    if (!(left == left)) left = 0;
    // ±2^53 keeps every whole double exact and far inside int64.
    left = std::clamp(left, -9007199254740992.0, 9007199254740992.0);
    return std::to_string(static_cast<int64_t>(left)) + "%";
}

}  // namespace korvane
