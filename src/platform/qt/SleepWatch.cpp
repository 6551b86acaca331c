/*
 * Subscribes a slot to logind's sleep signal for the object's lifetime and passes on only the
 * wake-up half.
 */
#include "platform/qt/SleepWatch.h"

namespace korvane {

namespace {
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
}  // namespace

SleepWatch::SleepWatch(QDBusConnection bus, std::function<void()> woke)
    : m_bus(std::move(bus)), m_woke(std::move(woke)) {
    // A bus that is not connected at this point is not subscribed later.
    if (m_bus.isConnected())
        m_bus.connect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this,
                      SLOT(prepareForSleep(bool)));
}

SleepWatch::~SleepWatch() {
    // The arguments must match those of the connect call to remove that subscription.
    if (m_bus.isConnected())
        m_bus.disconnect(kLogin, kLoginPath, kLoginManager, "PrepareForSleep", this,
                         SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool sleeping) {
    if (!sleeping && m_woke) m_woke();
}

}  // namespace korvane
