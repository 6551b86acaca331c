#pragma once
// A child process started with posix_spawn from a fixed absolute path, its standard input and
// output on pipes and its standard error on /dev/null, in a process group of its own. Every
// descriptor of the parent is close-on-exec, so the child holds only its three standard ones.
// The object owns the child: terminating it (SIGTERM to the group, SIGKILL after a grace
// period) and reaping it happen at the latest when the object goes away, so no child outlives
// it as a zombie. Waits and the termination grace are measured on the steady time of the clock
// given at start, which must outlive the object; between readings the object sleeps 5 ms of
// real time. Move-only; one thread at a time.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Expected.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace korvane {

class Subprocess {
  public:
    enum class StartFailure { relativePath, pipes, spawn };

    static constexpr double kTerminateGrace = 1.0;

    // Runs `path` (absolute, never searched for) with `arguments` after it, in `directory`,
    // with the parent's environment and default signal dispositions.
    static Expected<Subprocess, StartFailure> start(const std::string& path,
                                                    const std::vector<std::string>& arguments,
                                                    const std::string& directory,
                                                    const Clock& clock);

    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    ~Subprocess();

    pid_t pid() const { return m_pid; }
    // The write end of the child's standard input and the read end of its output.
    int input() const { return m_input.get(); }
    int output() const { return m_output.get(); }
    void closeInput() { m_input.reset(); }
    void closeOutput() { m_output.reset(); }

    // Writes all bytes to the child's input. A child that closed its input gives false, never
    // a SIGPIPE.
    bool write(std::string_view bytes);

    // Reaps the child if it has exited; true once it has.
    bool exited();
    // Waits up to `seconds` for the child to exit by itself.
    bool waitFor(double seconds);
    // The wait status once this object reaped the child.
    std::optional<int> status() const { return m_status; }

    // SIGTERM to the child's group, up to `grace` seconds to exit, then SIGKILL; the child is
    // reaped when this returns. Nothing happens for a child that already exited.
    void terminate(double grace = kTerminateGrace);

  private:
    Subprocess(pid_t pid, Fd input, Fd output, const Clock& clock)
        : m_pid(pid), m_input(std::move(input)), m_output(std::move(output)), m_clock(&clock) {}

    pid_t m_pid = -1;  // -1 when moved from
    Fd m_input;
    Fd m_output;
    const Clock* m_clock;
    bool m_reaped = false;
    std::optional<int> m_status;  // unknown when someone else reaped the child
};

}  // namespace korvane
