#pragma once
// The relay's request record: what a hook client sends to the app, and the wire constants
// both sides of the relay agree on. One compact JSON object without a raw newline byte, so a
// newline can end it on the wire. A plain value; pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// A message longer than this (before its terminating newline) is never sent; a reader gives
// up when it has received more than this.
inline constexpr size_t kRelayMessageLimit = 524288;
inline constexpr char kRelayTerminator = '\n';
inline constexpr char kRelayAcknowledgement = '\x06';
inline constexpr size_t kRelayReceiveChunk = 8192;
inline constexpr int kRelayBacklog = 16;

struct RelayEnvelope {
    std::string provider;         // the hook provider word from the command line
    bool interactive = false;     // the hook waits for an answer
    std::string input;            // the hook's standard input, byte for byte
    std::optional<bool> receipt;  // true when the client awaits a reply and will acknowledge it

    bool operator==(const RelayEnvelope&) const = default;
};

// "provider", "interactive", "input" (Base64) and, when present, "receipt". No value when the
// document cannot be written.
std::optional<std::string> encodeEnvelope(const RelayEnvelope& envelope);
// Requires "provider" (string), "interactive" (boolean) and "input" (valid Base64); "receipt"
// may be missing or null, else must be a boolean; unknown keys are ignored.
std::optional<RelayEnvelope> decodeEnvelope(std::string_view bytes);

}  // namespace korvane
