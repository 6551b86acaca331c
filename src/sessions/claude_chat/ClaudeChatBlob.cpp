#include "sessions/claude_chat/ClaudeChatBlob.h"

#include <algorithm>

namespace korvane::ClaudeChatBlob {
namespace {

constexpr std::string_view kMarker = "\xFF\x11\x02";

// Little-endian integer of `count` bytes at `at`; the caller checked they exist.
uint64_t littleEndian(std::string_view in, uint64_t at, uint64_t count) {
    uint64_t value = 0;
    for (uint64_t i = 0; i < count; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return value;
}

}  // namespace

Expected<std::string, MonitorFailure> decode(std::string_view in, std::optional<uint64_t> prefix) {
    if (in.size() > kMaxBytes) return fail(MonitorFailure::unsupported);
    if (in.substr(0, kMarker.size()) != kMarker) return std::string(in);

    // All positions and lengths are 64-bit: a 4-byte literal length plus one, or a length
    // field of five bytes, does not fit 32 bits.
    const uint64_t end = in.size();
    uint64_t at = kMarker.size();
    uint64_t declared = 0;
    for (int shift = 0;; shift += 7) {
        if (at >= end) return fail(MonitorFailure::busy);
        const uint8_t byte = static_cast<uint8_t>(in[at++]);
        declared |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) break;
        if (shift == 28) return fail(MonitorFailure::unsupported);
    }
    if (declared == 0 || declared > kMaxBytes) return fail(MonitorFailure::unsupported);

    const uint64_t target = prefix ? std::min(declared, *prefix) : declared;
    // Sized once at the target; `produced` is the decoded length so far.
    std::string out(target, '\0');
    char* const data = out.data();
    uint64_t produced = 0;
    while (produced < target) {
        if (at >= end) return fail(MonitorFailure::busy);
        const uint8_t tag = static_cast<uint8_t>(in[at++]);
        if ((tag & 3) == 0) {
            uint64_t length = tag >> 2;
            if (length >= 60) {
                const uint64_t extra = length - 59;
                if (end - at < extra) return fail(MonitorFailure::busy);
                length = littleEndian(in, at, extra);
                at += extra;
            }
            length += 1;
            if (length > declared - produced) return fail(MonitorFailure::unsupported);
            const uint64_t take = std::min(length, target - produced);
            if (end - at < take) return fail(MonitorFailure::busy);
            std::copy_n(in.data() + at, take, data + produced);
            produced += take;
            at += take;
            continue;
        }
        uint64_t length, offset;
        const uint64_t kind = tag & 3;
        const uint64_t extra = kind == 1 ? 1 : kind == 2 ? 2 : 4;
        if (end - at < extra) return fail(MonitorFailure::busy);
        if (kind == 1) {
            length = 4 + ((tag >> 2) & 7);
            offset = (static_cast<uint64_t>(tag >> 5) << 8) | littleEndian(in, at, 1);
        } else {
            length = 1 + (tag >> 2);
            offset = littleEndian(in, at, extra);
        }
        at += extra;
        if (offset == 0 || offset > produced || length > declared - produced)
            return fail(MonitorFailure::unsupported);
        // Byte by byte: an offset shorter than the length repeats the run being written.
        const uint64_t take = std::min(length, target - produced);
        for (uint64_t i = 0; i < take; ++i, ++produced)
            data[produced] = data[produced - offset];
    }
    if (!prefix && at != end) return fail(MonitorFailure::unsupported);
    return out;
}

}  // namespace korvane::ClaudeChatBlob
