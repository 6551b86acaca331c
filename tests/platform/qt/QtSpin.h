#pragma once
// Running the Qt event loop in tests that wait on a real peer (an X server, a message bus):
// until a condition holds or a generous real-time limit passes. Header-only; main thread.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace korvane::testing {

// Runs the event loop until `done` or `limitMs` of real time; true when done.
template <typename Done>
bool spin(Done done, int limitMs = 5000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

}  // namespace korvane::testing
