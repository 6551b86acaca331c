#pragma once
// A private X server for one test: Xvfb started with -displayfd, so it picks a free display
// itself and tells us which once it accepts clients; stopped by its pid (SIGTERM, then SIGKILL)
// when the object goes away. Tools run against it get DISPLAY through /usr/bin/env. One thread.
//
// The clock is a member, so what `spawn` returns must go before the server does.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Subprocess.h"

namespace korvane::testing {

class XvfbServer {
  public:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";

    // Whether every program a test needs is installed (absolute paths).
    static bool installed(const std::vector<std::string>& programs);
    // Null when Xvfb does not start or never names its display within a few seconds. The one
    // screen is `width` × `height` pixels.
    static std::unique_ptr<XvfbServer> start(int width = 320, int height = 240);

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer();

    const std::string& display() const { return m_display; }  // ":N"
    // Runs `program` (an absolute path) with DISPLAY set to this server and waits for it to
    // exit; true when it exited with status 0 within 10 s.
    bool run(const std::string& program, const std::vector<std::string>& arguments);
    // The same, keeping what the program printed; none unless it exited with status 0.
    std::optional<std::string> capture(const std::string& program,
                                       const std::vector<std::string>& arguments);
    // Starts a program that keeps running (a window manager); null when it does not start.
    // The caller stops it by destroying the result, before this server goes.
    std::unique_ptr<Subprocess> spawn(const std::string& program,
                                      const std::vector<std::string>& arguments);

  private:
    XvfbServer() = default;

    SystemClock m_clock;
    std::unique_ptr<Subprocess> m_server;
    std::string m_display;
};

}  // namespace korvane::testing
