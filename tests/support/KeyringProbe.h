#pragma once
// What the keyring tests check before they start: whether the private Secret Service of
// scripts/with-keyring.sh answers, and a service name of their own in it. Header-only; any
// thread.

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/LibsecretStore.h"

namespace korvane::testing {

// A service name no other test process uses, under `prefix`.
inline std::string uniqueService(const std::string& prefix = "dev.korvane.test.") {
    std::random_device random;
    return prefix + std::to_string(getpid()) + "." + std::to_string(random());
}

// True inside scripts/with-keyring.sh when its Secret Service answers a lookup.
inline bool keyringReachable() {
    const char* marker = std::getenv("KORVANE_TEST_KEYRING");
    if (!marker || std::string(marker) != "1") return false;
    return LibsecretStore().load(uniqueService(), "probe", Interaction::forbidden).has_value();
}

}  // namespace korvane::testing
