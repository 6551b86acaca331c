/*
 * Starts a private Xvfb, learns its display number from a line on the server's output, and runs
 * client programs against it. start() is the one way to get an object and fills m_display, which
 * run(), capture() and spawn() then hand to the client through env. The three differ in the
 * output: run() leaves it unread, capture() collects it, and spawn() closes it and returns the
 * process while it may still be running. Failures come back as false, null or no value.
 */
#include "support/XvfbServer.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace korvane::testing {

namespace {
constexpr double kStartTimeout = 5.0;
constexpr double kRunTimeout = 10.0;
}  // namespace

bool XvfbServer::installed(const std::vector<std::string>& programs) {
    for (const std::string& program : programs) {
        if (access(program.c_str(), X_OK) != 0) return false;
    }
    return true;
}

std::unique_ptr<XvfbServer> XvfbServer::start(int width, int height) {
    // make_unique cannot reach the private constructor. The object comes before the process
    // because Xvfb is started with its clock.
    std::unique_ptr<XvfbServer> server(new XvfbServer);
    auto started = Subprocess::start(kXvfb,
                                     {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                      std::to_string(width) + "x" + std::to_string(height) + "x24"},
                                     "/", server->m_clock);
    if (!started) return nullptr;
    // From here on an early return destroys `server`, whose destructor terminates Xvfb.
    server->m_server = std::make_unique<Subprocess>(std::move(*started));

    // Xvfb writes the display number and a newline to the descriptor once it is ready.
    std::string number;
    // Set once, so that partial reads and interrupted polls share the five seconds instead of
    // restarting them.
    const double deadline = server->m_clock.steady() + kStartTimeout;
    while (number.empty() || number.back() != '\n') {
        const double left = deadline - server->m_clock.steady();
        if (left <= 0) return nullptr;
        pollfd p{server->m_server->output(), POLLIN, 0};
        // The cast drops fractions of a millisecond; adding 1 makes 0.4 ms left wait 1 ms instead
        // of polling with 0 in a busy loop.
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return nullptr;
        char buffer[32];
        const ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes mean the output was closed before a whole line arrived.
        if (n <= 0) return nullptr;
        number.append(buffer, static_cast<size_t>(n));
    }
    number.pop_back();
    // Just digits may remain: "99\n" becomes ":99", while a lone newline or a second line is
    // refused.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    server->m_display = ":" + number;
    return server;
}

XvfbServer::~XvfbServer() {
    if (m_server) m_server->terminate();
}

bool XvfbServer::run(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"DISPLAY=" + m_display, program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto child = Subprocess::start("/usr/bin/env", all, "/", m_clock);
    if (!child) return false;
    child->closeInput();
    if (!child->waitFor(kRunTimeout)) return false;
    const auto status = child->status();
    // A child killed by a signal has no exit status, so WIFEXITED has to be asked first.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::unique_ptr<Subprocess> XvfbServer::spawn(const std::string& program,
                                              const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"DISPLAY=" + m_display, program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto child = Subprocess::start("/usr/bin/env", all, "/", m_clock);
    if (!child) return nullptr;
    child->closeInput();
    child->closeOutput();
    return std::make_unique<Subprocess>(std::move(*child));
}

// Reads to the end of the output before waiting for the exit: a child blocked on a full pipe would
// never exit if the wait came first.
std::optional<std::string> XvfbServer::capture(const std::string& program,
                                               const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"DISPLAY=" + m_display, program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto child = Subprocess::start("/usr/bin/env", all, "/", m_clock);
    if (!child) return std::nullopt;
    child->closeInput();
    std::string output;
    const double deadline = m_clock.steady() + kRunTimeout;
    for (;;) {
        const double left = deadline - m_clock.steady();
        if (left <= 0) return std::nullopt;
        pollfd p{child->output(), POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    // Reading and exiting share one ten-second limit. The time left can have fallen below zero
    // since the last poll, hence the clamp.
    if (!child->waitFor(std::max(0.0, deadline - m_clock.steady()))) return std::nullopt;
    const auto status = child->status();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return output;
}

}  // namespace korvane::testing
