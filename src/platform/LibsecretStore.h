#pragma once
// SecretStore on the Secret Service through libsecret. Items carry the schema
// "dev.korvane.Secret" with the attributes "service" and "account"; they are stored in the
// default collection. A load without interaction searches without unlocking, so a locked
// keyring fails instead of prompting. Each call opens its own service connection; calls may
// come from any one thread at a time.

#include "platform/SecretStore.h"

namespace korvane {

class LibsecretStore final : public SecretStore {
  public:
    Expected<std::optional<std::string>, SecretFailure> load(std::string_view service,
                                                             std::string_view account,
                                                             Interaction interaction) override;
    Expected<void, SecretFailure> store(std::string_view service, std::string_view account,
                                        std::string_view label, std::string_view secret) override;
    Expected<void, SecretFailure> remove(std::string_view service,
                                         std::string_view account) override;
};

}  // namespace korvane
