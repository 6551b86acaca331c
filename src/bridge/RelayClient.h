#pragma once
// The hook's side of the relay: one connection per call, blocking, in a short-lived process.
// Sends the envelope, waits for the app's answer within the client's deadline, hands the
// reply to `deliver` and acknowledges it with one byte 0x06 only when `deliver` succeeded.
// Owns nothing beyond the call; every descriptor is closed before it returns. Every time limit
// is measured on `clock`'s steady time. Any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/Incoming.h"
#include "bridge/RelaySocket.h"
#include "platform/Clock.h"

namespace korvane {

// Passes a reply body on (the hook writes it to standard output); false when that failed.
using RelayDeliver = std::function<bool(std::string_view body)>;

// With Interactive::yes and a `deliver`, a reply is awaited: gives the body after it was
// delivered and acknowledged. Otherwise gives the bytes received, as they are (empty in
// normal operation). No value on any failure: no server, a peer of another user, a time-out,
// an envelope of kRelayMessageLimit bytes or more, a malformed reply or a failed `deliver`.
std::optional<std::string> sendToRelay(const std::string& path, std::string_view input,
                                       const std::string& provider, Interactive interactive,
                                       const RelayDeliver& deliver, const Clock& clock,
                                       const RelayTimings& timings = {});

}  // namespace korvane
