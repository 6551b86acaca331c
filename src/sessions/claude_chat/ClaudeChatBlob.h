#pragma once
// Decodes one file of Claude Desktop's IndexedDB blob folder into the serialized value it
// holds: files that begin with the marker FF 11 02 carry the value as one raw Snappy block
// (decoded here, without a compression library), every other file is the value itself.
// Stateless and pure; any thread. Failures: `busy` when the input ends early (a blob still
// being written, or only its first bytes read), `unsupported` when it is corrupt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Expected.h"
#include "core/MonitorFailure.h"

namespace korvane::ClaudeChatBlob {

// Largest accepted input, and largest declared uncompressed length.
inline constexpr uint64_t kMaxBytes = 8 * 1024 * 1024;
// How many decoded bytes the chat reader needs to recognise the chat index.
inline constexpr uint64_t kRecognitionPrefix = 256;

// The decoded value. With `prefix`, only its first min(declared length, prefix) bytes, and
// only as much input is examined as they need; unmarked input comes back whole regardless.
Expected<std::string, MonitorFailure> decode(std::string_view bytes,
                                             std::optional<uint64_t> prefix = std::nullopt);

}  // namespace korvane::ClaudeChatBlob
