#pragma once
// Tells when the machine woke: logind's PrepareForSleep signal says `true` before it sleeps and
// `false` once it is back. Only signals from the bus name's owner count. Without a bus, or
// without logind on it, nothing is ever reported.
//
// Ownership: owns its copy of the connection; `woke` is called on the main thread while the
// object lives. Thread: main thread.

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace korvane {

class SleepWatch final : public QObject {
    Q_OBJECT
  public:
    SleepWatch(QDBusConnection bus, std::function<void()> woke);
    ~SleepWatch() override;

  private slots:
    void prepareForSleep(bool sleeping);

  private:
    QDBusConnection m_bus;
    std::function<void()> m_woke;
};

}  // namespace korvane
