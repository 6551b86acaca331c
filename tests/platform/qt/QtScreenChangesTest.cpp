// QtScreens (the file is not named after it: a name ending in ScreensTest is a picture test).
#include "platform/qt/QtScreens.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Subprocess.h"
#include "platform/qt/QtSpin.h"

namespace korvane {
namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

using testing::spin;

// A private message bus for one test, stopped by its pid when the object goes.
class PrivateBus {
  public:
    // Gives nullptr when the daemon is missing, does not start, or ends or stays silent for 5
    // seconds before printing its address; the caller then skips its test.
    static std::unique_ptr<PrivateBus> start() {
        if (access(kDbusDaemon, X_OK) != 0) return nullptr;
        auto bus = std::make_unique<PrivateBus>();
        // Without forking, the daemon stays the direct child that Subprocess can stop. It prints
        // its address to descriptor 1, which is the pipe read below.
        auto child = Subprocess::start(kDbusDaemon, {"--session", "--nofork", "--print-address=1"},
                                       "/", bus->m_clock);
        if (!child) return nullptr;
        bus->m_daemon = std::make_unique<Subprocess>(std::move(*child));
        std::string line;
        // The address may arrive in pieces, so reading goes on until the line feed that ends it.
        // Interrupted calls are repeated and do not count as failures.
        while (line.empty() || line.back() != '\n') {
            pollfd p{bus->m_daemon->output(), POLLIN, 0};
            const int ready = poll(&p, 1, 5000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return nullptr;
            char buffer[256];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return nullptr;
            line.append(buffer, static_cast<size_t>(n));
        }
        line.pop_back();
        bus->m_address = QString::fromStdString(line);
        return bus;
    }
    // The connections are dropped here, while the daemon still runs; the members, and with them
    // the daemon, are destroyed after this body.
    ~PrivateBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
    }

    // Qt keeps connections in a table by name, so a new name gives a separate peer on the bus. The
    // names are remembered for the destructor.
    QDBusConnection connect(const QString& name) {
        m_names.push_back(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

  private:
    // Declared before m_daemon so that it outlives the process object that was started with it.
    SystemClock m_clock;
    std::unique_ptr<Subprocess> m_daemon;
    QString m_address;
    QStringList m_names;
};

TEST(QtScreensTest, ListsThePrimaryScreenFirstWithNumbersThatStay) {
    QtScreens screens{QDBusConnection(QString())};  // no bus
    const std::vector<Screen> first = screens.screens();
    ASSERT_EQ(first.size(), size_t(QGuiApplication::screens().size()));
    ASSERT_FALSE(first.empty());
    const QRect primary = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(first[0].frame, (ScreenRect{double(primary.x()), double(primary.y()),
                                          double(primary.width()), double(primary.height())}));
    // Numbers are never 0 for a listed screen; the second listing below must repeat the same
    // numbers.
    EXPECT_NE(first[0].number, 0u);
    EXPECT_EQ(screens.screens(), first);
}

TEST(QtScreensTest, WakingFromSleepIsAChangeAndGoingToSleepIsNot) {
    auto bus = PrivateBus::start();
    if (!bus) GTEST_SKIP() << "dbus-daemon is missing";
    QDBusConnection login = bus->connect("login");
    ASSERT_TRUE(login.isConnected());
    // Owning this bus name makes the test's connection stand for logind, so signals it sends count
    // as coming from that service.
    ASSERT_TRUE(login.registerService("org.freedesktop.login1"));

    QtScreens screens(bus->connect("screens"));
    std::vector<int> calls;
    screens.setOnChanged([&] { calls.push_back(1); });
    // The argument is true before sleep and false after waking. An ASSERT inside leaves just this
    // lambda, not the test.
    auto sleep = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << sleeping;
        ASSERT_TRUE(login.send(signal));
    };
    // Both signals come from one connection and so arrive in order: by the time the first call is
    // seen, the `true` has been handled.
    sleep(true);
    sleep(false);
    EXPECT_TRUE(spin([&] { return !calls.empty(); }));
    // One round trip more: the `true` before it was delivered and ignored.
    sleep(false);
    EXPECT_TRUE(spin([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls.size(), 2u);

    // Someone else sending the same signal is not logind.
    QDBusConnection other = bus->connect("other");
    QDBusMessage forged = QDBusMessage::createSignal(
        "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    forged << false;
    ASSERT_TRUE(other.send(forged));
    sleep(false);
    EXPECT_TRUE(spin([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
}  // namespace korvane
