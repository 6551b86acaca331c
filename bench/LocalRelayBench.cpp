// Round trips of an interactive hook call through the relay: in process (one client, and 32
// at once), and through the built `korvane hook` process when the entry point runs it. The
// app side answers every request at once, so the figures are the relay's own cost: connect,
// envelope, parse, main-thread hop, reply, acknowledgement.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bridge/LocalRelay.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"

// Measures a hook call's round trip against one shared Server, which runs its event loop on a
// thread of its own and answers each request with kAnswer. One benchmark calls LocalRelay::send
// from this process; the other spawns the korvane binary, writes the payload to its input and
// reads what it prints. Both skip when the server is not ready, and both stop with an error when a
// reply differs from kAnswer.
extern char** environ;

namespace korvane {
namespace {

const std::string kPayload =
    R"({"session_id":"5b0c8f3e-2f49-4c1e-9a57-0d4a7f1c2b6e","hook_event_name":"PermissionRequest",)"
    R"("cwd":"/home/user/project","model":"model-1","tool_name":"Bash",)"
    R"("tool_input":{"command":"git status --short","description":"Show changes"}})";
const std::string kAnswer = R"({"hookSpecificOutput":{"decision":{"behavior":"allow"}}})";

// A serving relay in a private runtime folder, its main thread on a thread of its own.
class Server {
  public:
    Server() {
        std::string pattern = "/tmp/korvane-bench-XXXXXX";
        // mkdtemp fills in the X's in place, so pattern then names the new folder. On failure
        // m_folder and m_relay stay empty and ready() is false.
        if (!mkdtemp(pattern.data())) return;
        m_folder = pattern;
        m_loop = EventLoop::create();
        if (!m_loop) return;
        m_relay = std::make_unique<LocalRelay>(socketPath(), *m_loop, m_clock);
        // If the relay does not start it is dropped, which makes ready() false; the loop thread
        // still starts below and the destructor joins it.
        if (!m_relay->start([](Incoming, RelayReply reply) { reply(kAnswer, [](bool) {}); }))
            m_relay.reset();
        m_thread = std::thread([this] { m_loop->run(); });
    }
    ~Server() {
        // The loop is stopped and its thread joined before the relay goes, so the loop thread no
        // longer runs while the relay is torn down.
        if (m_loop) m_loop->quit();
        if (m_thread.joinable()) m_thread.join();
        m_relay.reset();
        std::error_code ignored;
        // m_folder is empty when mkdtemp failed, and then there is nothing to remove. The
        // error_code overload reports a failed removal without throwing out of the destructor.
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    bool ready() const { return m_relay != nullptr; }
    const std::string& folder() const { return m_folder; }
    std::string socketPath() const {
        // The spawned process is told only the folder, through XDG_RUNTIME_DIR, so this name has
        // to match the one it looks for. User id 1000 gives Korvane-1000.sock.
        return m_folder + "/Korvane-" + std::to_string(getuid()) + ".sock";
    }

  private:
    std::string m_folder;
    SystemClock m_clock;
    std::unique_ptr<EventLoop> m_loop;
    std::unique_ptr<LocalRelay> m_relay;
    std::thread m_thread;
};

Server& server() {
    // C++ initialises a local static once even when several threads arrive together, so the
    // 32-thread run shares one server.
    static Server instance;
    return instance;
}

void BM_RelayRoundTrip(benchmark::State& state) {
    if (!server().ready()) {
        state.SkipWithError("the relay could not start");
        return;
    }
    LocalRelay client(server().socketPath());
    for (auto _ : state) {
        std::optional<std::string> reply = client.send(kPayload, "claude", Interactive::yes,
                                                       [](std::string_view) { return true; });
        // An empty optional also differs from kAnswer, so this one comparison catches both a
        // failed send and a wrong answer.
        if (reply != kAnswer) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelayRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1);
// Real time is used because a client mostly waits for the server's thread, which its own CPU time
// would not show.
BENCHMARK(BM_RelayRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(32);

std::string korvaneBinary() {
    char self[PATH_MAX];
    // readlink writes no terminator, hence the spare byte. On failure the empty path fails the
    // access check later, and the benchmark is skipped.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = '\0';
    return (std::filesystem::path(self).parent_path() / "korvane").string();
}

// One `korvane hook claude --interactive` process with the payload on its standard input;
// gives what it printed.
std::optional<std::string> runHookProcess(const std::string& binary, const std::string& runtime) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child; only the copies made by dup2 on
    // 0 and 1 survive. A child that kept in[1] would never see the end of its own input.
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime;
    std::vector<char*> env;
    // An inherited XDG_RUNTIME_DIR is left out, so the one added below is the only entry. The
    // vector borrows its pointers, so runtimeVariable must live until the spawn.
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(*e);
    env.push_back(runtimeVariable.data());
    env.push_back(nullptr);
    std::string hook = "hook", provider = "claude", flag = "--interactive";
    std::string program = binary;
    char* argv[] = {program.data(), hook.data(), provider.data(), flag.data(), nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, env.data());
    // The parent next closes its copies of the child's ends. With out[1] still open here, the read
    // loop would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    std::optional<std::string> printed;
    if (spawned == 0) {
        // The payload fits in a pipe's buffer: one write.
        bool written = ::write(in[1], kPayload.data(), kPayload.size()) ==
                       static_cast<ssize_t>(kPayload.size());
        ::close(in[1]);
        // An empty string means the child ran and printed nothing; nullopt means that it was not
        // spawned or did not get the whole payload.
        printed.emplace();
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            printed->append(buffer, static_cast<size_t>(n));
        ::waitpid(pid, nullptr, 0);
        if (!written) printed.reset();
    } else {
        ::close(in[1]);
    }
    ::close(out[0]);
    return printed;
}

void BM_HookProcessRoundTrip(benchmark::State& state) {
    std::string binary = korvaneBinary();
    if (!server().ready() || ::access(binary.c_str(), X_OK) != 0) {
        state.SkipWithError("no korvane binary beside the benchmarks");
        return;
    }
    // One untimed trial run tells a binary that gives no proper answer at all from one that fails
    // during the measurement.
    if (runHookProcess(binary, server().folder()) != kAnswer) {
        state.SkipWithError("the korvane binary does not run the hook mode yet");
        return;
    }
    for (auto _ : state) {
        if (runHookProcess(binary, server().folder()) != kAnswer) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookProcessRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace korvane
