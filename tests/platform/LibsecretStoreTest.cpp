#include "platform/LibsecretStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/FixtureHome.h"

// The store against a real Secret Service: LibsecretStoreKeyringTest.cpp.

namespace korvane {
namespace {

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs in a fresh process (the session bus connection is cached per process), with the bus
// address pointing nowhere.
TEST(LibsecretStore, WithoutABusEveryCallFailsPromptly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::FixtureHome home;
    std::string address = "unix:path=" + home.at("no-bus");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            LibsecretStore store;
            double started = seconds();
            auto loaded = store.load("dev.korvane.test", "Kimi", Interaction::forbidden);
            auto stored = store.store("dev.korvane.test", "Kimi", "label", "secret");
            auto removed = store.remove("dev.korvane.test", "Kimi");
            bool ok = !loaded && loaded.error() == SecretFailure::unavailable && !stored &&
                      stored.error() == SecretFailure::unavailable && !removed &&
                      removed.error() == SecretFailure::unavailable && seconds() - started < 5.0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
