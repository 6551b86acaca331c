/*
 * Makes version 4 UUIDs from 16 random bytes and prints them as hexadecimal text.
 */
#include "bridge/Prompt.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace korvane {

Uuid Uuid::random() {
    Uuid id;
    size_t filled = 0;
    // getrandom can be interrupted or return fewer bytes than asked for, so each round continues
    // behind what is already filled.
    while (filled < id.bytes.size()) {
        ssize_t n = getrandom(id.bytes.data() + filled, id.bytes.size() - filled, 0);
        if (n > 0)
            filled += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (filled < id.bytes.size()) {
        // Only kernels without getrandom get here; the device reads /dev/urandom instead.
        std::random_device device;
        for (uint8_t& byte : id.bytes)
            byte = static_cast<uint8_t>(device());
    }
    // Only the top bits are fixed, the rest stay random: 0xAB becomes 0x4B here, and 0xFF would
    // become 0xBF in byte 8.
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

std::string Uuid::text() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Two digits per byte, so these breaks give groups of 8, 4, 4, 4 and 12.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace korvane
