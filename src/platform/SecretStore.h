#pragma once
// The user's secret store (the Secret Service keyring on Linux): one secret per service and
// account, with a label the keyring tool shows. Calls block and may take a D-Bus round trip or
// more, so they belong on a worker thread. Secrets pass through as bytes and are never logged,
// put in a label, an attribute or a failure. No plaintext fallback exists: without a keyring
// every call fails.

#include <optional>
#include <string>
#include <string_view>

#include "core/Expected.h"

namespace korvane {

// Whether the store may ask the user (unlock a locked keyring, confirm access).
enum class Interaction { forbidden, allowed };

enum class SecretFailure {
    unavailable,  // no session bus or no Secret Service on it
    locked,       // the secret is behind a locked keyring and asking was forbidden
    refused,      // the store answered with an error
};

class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The secret of (service, account); no value when there is none.
    virtual Expected<std::optional<std::string>, SecretFailure> load(std::string_view service,
                                                                     std::string_view account,
                                                                     Interaction interaction) = 0;
    // Creates the item or replaces its secret and label in place.
    virtual Expected<void, SecretFailure> store(std::string_view service, std::string_view account,
                                                std::string_view label,
                                                std::string_view secret) = 0;
    // Removes the item; a missing item is success.
    virtual Expected<void, SecretFailure> remove(std::string_view service,
                                                 std::string_view account) = 0;
};

}  // namespace korvane
