#pragma once
// One app per user on the session bus: the first start owns the name `dev.korvane.Korvane`
// and serves `org.freedesktop.Application` (Activate shows the panel) on
// `/dev/korvane/Korvane`; a later start finds the name taken, asks the owner to activate and
// leaves. With a `state` handler the object also serves `dev.korvane.Korvane.Test` (State,
// Answer) for the whole-app tests; without one that interface does not exist.
//
// Construct after the QCoreApplication; main thread only; the handlers run there. Destroying
// it gives the name and the object up.

#include <QDBusConnection>
#include <functional>
#include <memory>
#include <string>

namespace korvane {

class QtAppInstance {
  public:
    static constexpr const char* kName = "dev.korvane.Korvane";
    static constexpr const char* kPath = "/dev/korvane/Korvane";
    static constexpr const char* kApplication = "org.freedesktop.Application";
    static constexpr const char* kTest = "dev.korvane.Korvane.Test";

    struct Handlers {
        std::function<void()> activate;
        // Both set: the test interface is served.
        std::function<std::string()> state = {};
        std::function<bool(const std::string& id, const std::string& answer)> answer = {};
    };

    enum class Claim {
        primary,    // this process owns the name
        secondary,  // another one does; it was asked to activate
        noBus,      // no session bus: nothing to own, nothing to hand over
    };

    QtAppInstance();
    ~QtAppInstance();
    QtAppInstance(const QtAppInstance&) = delete;
    QtAppInstance& operator=(const QtAppInstance&) = delete;

    Claim claim(Handlers handlers);

  private:
    class Object;
    QDBusConnection m_bus;
    std::unique_ptr<Object> m_object;
    bool m_owner = false;
};

}  // namespace korvane
