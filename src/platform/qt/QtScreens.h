#pragma once
// Screens on Qt: each QScreen's geometry and available geometry, the primary screen first,
// and the pointer from QCursor. Each screen keeps the number it was given when it appeared
// for as long as it stays connected. Adding, removing, moving, resizing a screen, changing
// its available area or the primary screen, and waking from sleep (logind's PrepareForSleep
// signal with `false`, when the bus has logind) call the change callback.
//
// Ownership: owned by the shell; holds no screen beyond its connections. Thread: main thread,
// after the QGuiApplication exists. Not copyable.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Screens.h"

namespace korvane {

class SleepWatch;

class QtScreens final : public Screens {
  public:
    // `bus` is where logind is listened to: the system bus, or a test's own.
    explicit QtScreens(const QDBusConnection& bus = QDBusConnection::systemBus());
    ~QtScreens() override;
    QtScreens(const QtScreens&) = delete;
    QtScreens& operator=(const QtScreens&) = delete;

    std::vector<Screen> screens() const override;
    ScreenPoint pointer() const override;
    void setOnChanged(std::function<void()> changed) override;

  private:
    struct Known {
        QPointer<QScreen> screen;
        uint32_t number;
    };

    void watch(QScreen* screen);
    void forget(QScreen* screen);
    void changed();
    uint32_t numberOf(const QScreen* screen) const;

    QObject m_context;  // the connections' receiver; disconnects them when destroyed
    std::unique_ptr<SleepWatch> m_sleep;
    std::vector<Known> m_known;
    uint32_t m_nextNumber = 1;
    std::function<void()> m_changed;
};

}  // namespace korvane
