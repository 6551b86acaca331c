/*
 * Runs the HTTPS client against real "openssl s_server" processes on the loopback address and
 * checks replies, request headers, time limits and the kind of each failure. The fixture holds the
 * certificate, the event loop and the settings for new clients. start() issues a request whose
 * callback stores the result and quits the loop, and await() runs the loop until that happens. The
 * tests after the fixture's need no server: one checks how curl codes map to failures, the other
 * runs the client in a process without a network.
 */
#include "platform/CurlHttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/EventLoop.h"
#include "platform/Subprocess.h"
#include "support/FakeScheduler.h"
#include "support/FixtureHome.h"

namespace korvane {
namespace {

using testing::FixtureHome;

constexpr const char* kOpenssl = "/usr/bin/openssl";
// Bounds the waits, in seconds, so that an exchange that never ends fails a test instead of
// hanging it.
constexpr double kPatience = 10.0;
// The helpers' children and the servers run on real time.
const SystemClock kRealClock;

// Read from the steady clock, so a change of the wall time cannot upset a deadline. Only
// differences between two readings mean anything.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// True only if the program started, ended within kPatience and exited with status 0; death by a
// signal counts as failure. Its input is closed at once so that it cannot sit waiting for
// something to be typed.
bool run(const std::string& path, const std::vector<std::string>& arguments) {
    auto child = Subprocess::start(path, arguments, "/", kRealClock);
    if (!child) return false;
    child->closeInput();
    if (!child->waitFor(kPatience)) return false;
    return child->status() && WIFEXITED(*child->status()) && WEXITSTATUS(*child->status()) == 0;
}

// A self-signed certificate and its key, for the names in `altNames`.
struct Certificate {
    // Paths of files in the fixture home, not the PEM text itself.
    std::string cert, key;
};
// The certificate signs itself, so a client trusts it when the same file is given as its CA file.
// The key is left unencrypted (-nodes) because no one is there to enter a passphrase for the
// server. Host names are matched against `altNames`; the common name is just a label here.
Certificate makeCertificate(const FixtureHome& home, const std::string& name,
                            const std::string& altNames) {
    Certificate made{home.at(name + ".pem"), home.at(name + ".key")};
    EXPECT_TRUE(
        run(kOpenssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-keyout", made.key, "-out", made.cert, "-days", "2", "-subj",
                       "/CN=" + name, "-addext", "subjectAltName=" + altNames}));
    return made;
}

// A network that is there or not, as a test says.
class FixedProbe final : public NetworkProbe {
  public:
    explicit FixedProbe(bool up) : m_up(up) {}
    bool anyInterfaceUp() const override { return m_up; }

  private:
    bool m_up;
};

// "openssl s_server" on a free loopback port for one connection: what the test writes goes
// to the client as it is, what the client sends comes back as the server's output.
class TlsServer {
  public:
    // If the server does not start or never reports its address, the port stays 0. Tests check for
    // that first, because the other methods use m_child without asking whether it is there.
    explicit TlsServer(const Certificate& certificate) {
        // Port 0 lets the system choose a free one, so tests running side by side do not collide.
        // With "-naccept 1" the server takes a single connection, so a second request can succeed
        // only by reusing it.
        auto child = Subprocess::start(kOpenssl,
                                       {"s_server", "-accept", "127.0.0.1:0", "-naccept", "1",
                                        "-cert", certificate.cert, "-key", certificate.key},
                                       "/", kRealClock);
        if (!child) return;
        m_child.emplace(std::move(*child));
        if (!waitFor("ACCEPT 127.0.0.1:")) return;
        size_t at = m_output.find("ACCEPT 127.0.0.1:") + 17;
        m_port = std::stoi(m_output.substr(at));
    }

    int port() const { return m_port; }
    std::string url(const std::string& path = "/plan") const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // May be called before a client connects: the bytes wait in the child's input pipe. More than
    // the pipe holds blocks the caller until the server reads on.
    bool send(std::string_view bytes) { return m_child->write(bytes); }
    // Ends the connection cleanly (close_notify) once everything written was sent.
    void finish() { m_child->closeInput(); }
    // Drops the connection in the middle of whatever it was doing.
    void kill() { m_child->terminate(0); }

    // Reads the server's output until `text` occurs `count` times.
    bool waitFor(std::string_view text, size_t count = 1) {
        // Output is kept from the server's start, so text that arrived during an earlier wait
        // counts as well. To wait for a second request, ask for a `count` of 2.
        double deadline = seconds() + kPatience;
        while (occurrences(text) < count && seconds() < deadline) {
            struct pollfd entry {
                m_child->output(), POLLIN, 0
            };
            // Polling in slices of 20 ms brings the loop back to its deadline check even when the
            // server prints nothing.
            if (poll(&entry, 1, 20) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::read(m_child->output(), buffer, sizeof buffer);
            // The server's output has ended. What was gathered so far still decides the result.
            if (n <= 0) break;
            m_output.append(buffer, static_cast<size_t>(n));
        }
        return occurrences(text) >= count;
    }
    const std::string& received() const { return m_output; }

  private:
    size_t occurrences(std::string_view text) const {
        size_t count = 0;
        // The search resumes one character after each match, so overlapping matches count:
        // "\r\n\r\n\r\n" contains "\r\n\r\n" twice.
        for (size_t at = m_output.find(text); at != std::string::npos;
             at = m_output.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    std::optional<Subprocess> m_child;
    std::string m_output;
    int m_port = 0;
};

// The length is taken from the body, so the client knows where the reply ends although the
// connection stays open. Each extra header must bring its own "\r\n", because the blank line
// follows directly.
std::string reply(const std::string& statusLine, const std::string& body,
                  const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extraHeaders + "\r\n" + body;
}

class CurlHttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the program
        // reports skipped tests rather than failures.
        if (access(kOpenssl, X_OK) != 0) GTEST_SKIP() << "no openssl";
        m_trusted = makeCertificate(m_home, "trusted", "DNS:localhost,IP:127.0.0.1");
        m_caFile = m_trusted.cert;
        m_loop = EventLoop::create();
        ASSERT_TRUE(m_loop);
    }

    // Reads m_caFile, m_clock and m_network at the time of the call, so a test that changes one of
    // them must do so before asking for a client.
    std::unique_ptr<CurlHttpClient> client(double idle = kPatience, double exchange = kPatience) {
        CurlHttpClient::Options options;
        options.idleTimeout = idle;
        options.exchangeTimeout = exchange;
        options.caFile = m_caFile;
        options.network = m_network;
        return CurlHttpClient::create(*m_loop, *m_clock, options);
    }

    static HttpRequest request(const std::string& url) {
        HttpRequest made;
        made.url = url;
        made.headers = {{"Authorization", "Bearer k-123"}, {"Accept", "application/json"}};
        return made;
    }

    void start(HttpClient& http, HttpRequest made) {
        // Clears the last answer, so that await() cannot take it for the new one.
        m_result.reset();
        http.get(std::move(made), [this](HttpResult result) {
            m_result = std::move(result);
            m_loop->quit();
        });
    }
    // Runs the loop until the started exchange answered.
    HttpResult await() {
        m_loop->runFor(kPatience);
        EXPECT_TRUE(m_result) << "no answer";
        return m_result ? *m_result : HttpResult(fail(HttpFailure::other));
    }
    HttpResult fetch(HttpClient& http, HttpRequest made) {
        start(http, std::move(made));
        return await();
    }

    FixtureHome m_home;
    Certificate m_trusted;
    std::string m_caFile;  // what the client trusts
    std::unique_ptr<EventLoop> m_loop;
    const Clock* m_clock = &kRealClock;  // what the client keeps its idle limit on
    // The machine's own interfaces would make a refused loopback connect depend on the host.
    std::shared_ptr<const NetworkProbe> m_network = std::make_shared<FixedProbe>(true);
    std::optional<HttpResult> m_result;
};

TEST_F(CurlHttpClientTest, RepliesComeBackWithTheirStatusAndRedirectsAreNotFollowed) {
    struct Case {
        const char* name;
        std::string bytes;
        long status;
        std::string body;
    } cases[] = {
        {"ok", reply("200 OK", R"({"ok":true})"), 200, R"({"ok":true})"},
        {"unauthorized", reply("401 Unauthorized", "no"), 401, "no"},
        {"forbidden", reply("403 Forbidden", ""), 403, ""},
        {"server error", reply("500 Internal Server Error", "oops"), 500, "oops"},
        {"redirect", "", 302, "moved"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(m_trusted);
        ASSERT_NE(server.port(), 0);
        // The redirect points back at the same server, whose port is known only now, so its bytes
        // cannot be in the table.
        if (c.status == 302) {
            c.bytes = reply("302 Found", "moved", "Location: " + server.url("/elsewhere") + "\r\n");
        }
        // The reply is queued before the request is made; the server passes it on once the client
        // has connected.
        ASSERT_TRUE(server.send(c.bytes));
        auto http = client();
        HttpResult result = fetch(*http, request(server.url()));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body, c.body);

        // The blank line ends the request's header, so all of its lines are in the output by now.
        ASSERT_TRUE(server.waitFor("\r\n\r\n"));
        // A reference, so it also shows what later waits add.
        const std::string& seen = server.received();
        EXPECT_NE(seen.find("GET /plan HTTP/1.1\r\n"), std::string::npos);
        EXPECT_NE(seen.find("Authorization: Bearer k-123\r\n"), std::string::npos);
        EXPECT_NE(seen.find("Accept: application/json\r\n"), std::string::npos);
        // Give a follow-up request the chance to show up: there must be none.
        server.finish();
        // The result is ignored: this wait only collects whatever else the server prints.
        server.waitFor("CONNECTION CLOSED");
        EXPECT_EQ(server.received().find("/elsewhere"), std::string::npos);
        // Starts just past the first "GET ", so a second request to whatever path would be found.
        EXPECT_EQ(server.received().find("GET ", seen.find("GET ") + 1), std::string::npos);
    }
}

TEST_F(CurlHttpClientTest, CookiesAreNeitherStoredNorSent) {
    TlsServer server(m_trusted);
    ASSERT_NE(server.port(), 0);
    auto http = client();
    // The path "/" covers /plan, so a client that kept cookies would send this one with the second
    // request.
    ASSERT_TRUE(server.send(reply("200 OK", "one", "Set-Cookie: session=abc; Path=/\r\n")));
    ASSERT_TRUE(fetch(*http, request(server.url())));

    start(*http, request(server.url()));
    // The second request reuses the connection; answer it once it arrived.
    ASSERT_TRUE(server.waitFor("GET /plan", 2));
    ASSERT_TRUE(server.send(reply("200 OK", "two")));
    HttpResult second = await();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "two");
    // Waits for the end of the second header; otherwise a cookie line might be missing only
    // because it had not been read yet.
    server.waitFor("\r\n\r\n", 2);
    EXPECT_EQ(server.received().find("Cookie"), std::string::npos) << server.received();
}

TEST_F(CurlHttpClientTest, BodyIsCutOneBytePastTheLimit) {
    TlsServer server(m_trusted);
    ASSERT_NE(server.port(), 0);
    std::string body(200000, 'x');
    // The reply is larger than a pipe holds: feed it while the client reads.
    std::thread feeder([&] { server.send(reply("200 OK", body)); });
    auto http = client();
    HttpRequest made = request(server.url());
    // The body of 200000 bytes comes back as 1001. The one byte past the limit lets a caller tell
    // a body that was too long from one of exactly 1000.
    made.maxBody = 1000;
    HttpResult result = fetch(*http, made);
    server.kill();  // unblocks the feeder if the client stopped reading
    // The thread uses `server` and `body`, so it must end before they go, and before an ASSERT can
    // leave the test.
    feeder.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, std::string(1001, 'x'));
}

TEST_F(CurlHttpClientTest, TimeLimitsEndSilentAndTricklingServers) {
    // `idle` and `exchange` are set on the client, `request` on the single request. In the second
    // case six gaps of 0.15 s add up to 0.9 s, longer than the idle limit of 0.4 s, yet it
    // succeeds because each byte starts that limit anew. In the last two, 40 gaps of 0.1 s would
    // take 4 s, so a limit of 1 s on the whole ends them although no gap is too long.
    struct Case {
        const char* name;
        double idle, exchange, request;
        int chunks;       // body bytes sent one at a time, after the header
        double interval;  // between chunks
        bool header;      // whether the header is sent at all
        bool timesOut;
        double within;  // the answer must come before this
    } cases[] = {
        {"silent server", 0.3, kPatience, 60, 0, 0, false, true, 3},
        {"trickle slower than idle, faster than the whole", 0.4, kPatience, 60, 6, 0.15, true,
         false, 5},
        {"trickle beyond the exchange limit", 0.4, 1.0, 60, 40, 0.1, true, true, 3},
        {"trickle beyond the request's own limit", 0.4, kPatience, 1.0, 40, 0.1, true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(m_trusted);
        ASSERT_NE(server.port(), 0);
        auto http = client(c.idle, c.exchange);
        HttpRequest made = request(server.url());
        made.timeout = c.request;
        // Lets the thread stop after its current sleep once the client has answered, instead of
        // going through the remaining chunks.
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            // The silent server takes the connection and the request but sends nothing back.
            if (!c.header) return;
            server.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.chunks) +
                        "\r\n\r\n");
            for (int i = 0; i < c.chunks && !stop.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::duration<double>(c.interval));
                server.send("x");
            }
        });
        double started = seconds();
        HttpResult result = fetch(*http, made);
        // Measured before the join, so the thread's last sleep is not counted.
        double took = seconds() - started;
        stop.store(true);
        trickle.join();
        EXPECT_LT(took, c.within);
        if (c.timesOut) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), HttpFailure::timedOut);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->body, std::string(static_cast<size_t>(c.chunks), 'x'));
        }
    }
}

TEST_F(CurlHttpClientTest, TheIdleLimitIsKeptOnTheClientsClock) {
    testing::FakeClock fake;
    // Set before client() is called, because the client is given its clock when it is created. The
    // fake clock is declared first and so outlives the client.
    m_clock = &fake;
    TlsServer server(m_trusted);
    ASSERT_NE(server.port(), 0);
    auto http = client(5, kPatience);
    start(*http, request(server.url()));
    // The request must be under way before the time jumps. No loop runs during this wait, so it
    // counts on the request going out without one; the loop is needed only for the answer.
    ASSERT_TRUE(server.waitFor("GET /plan"));
    // The server stays silent; only the client's clock says the idle limit has passed.
    double started = seconds();
    // Six seconds against an idle limit of five.
    fake.advance(6);
    HttpResult result = await();
    // Less than the limit of 5 s in real time, so only the fake clock can have ended the exchange.
    EXPECT_LT(seconds() - started, 3);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), HttpFailure::timedOut);
}

TEST_F(CurlHttpClientTest, BrokenExchangesFailWithTheirKind) {
    // Carries the right names but is left out of the trust file, so only the missing trust can
    // make it fail.
    Certificate stranger = makeCertificate(m_home, "stranger", "DNS:localhost,IP:127.0.0.1");
    Certificate elsewhere = makeCertificate(m_home, "elsewhere", "DNS:elsewhere.invalid");
    // The trust file also holds the misnamed certificate: only its name can make it fail.
    m_home.write("trust.pem", m_home.read("trusted.pem") + m_home.read("elsewhere.pem"));
    // Must come before the clients are created in the loop below.
    m_caFile = m_home.at("trust.pem");

    enum class Ending { finish, kill };
    struct Case {
        const char* name;
        const Certificate* certificate;
        std::string bytes;
        Ending ending;
        HttpFailure failure;
    } cases[] = {
        {"reset in the middle of the body", &m_trusted,
         "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nxxxxxxxxxx", Ending::kill,
         HttpFailure::connectionLost},
        {"closed in the middle of the body", &m_trusted,
         "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nxxxxxxxxxx", Ending::finish,
         HttpFailure::connectionLost},
        {"bytes that are not HTTP", &m_trusted, "junk, not a status line\r\n\r\nmore junk",
         Ending::finish, HttpFailure::badServerResponse},
        {"untrusted certificate", &stranger, reply("200 OK", "secret"), Ending::finish,
         HttpFailure::untrusted},
        {"certificate for another name", &elsewhere, reply("200 OK", "secret"), Ending::finish,
         HttpFailure::untrusted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(*c.certificate);
        ASSERT_NE(server.port(), 0);
        auto http = client();
        start(*http, request(server.url()));
        // With the other two certificates the client must give up during the handshake, so there
        // is no request to wait for and no reply to send.
        if (c.certificate == &m_trusted) {
            ASSERT_TRUE(server.send(c.bytes));
            // Ending the connection before the request arrived would test a different failure.
            ASSERT_TRUE(server.waitFor("GET /plan"));
            if (c.ending == Ending::kill) {
                // Gives the server time to pass on the ten body bytes, so that the drop falls
                // inside the body and not before the reply.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                server.kill();
            } else {
                // A clean close after 10 of the 100000 announced bytes still counts as a lost
                // connection, because the length was not reached.
                server.finish();
            }
        }
        HttpResult result = await();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.failure);
    }
}

TEST_F(CurlHttpClientTest, RequestsThatCannotBeMadeFailWithoutTraffic) {
    // A bound socket that does not listen holds the port and refuses connections.
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    // The port is left at 0 for the system to choose and is read back with getsockname.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string closedPort = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    HttpRequest injected = request(closedPort);
    // Passed on as it is, the line break would turn one header value into two header lines.
    injected.headers.push_back({"X-Key", "k\r\nX-Injected: 1"});
    struct Case {
        const char* name;
        HttpRequest request;
    } cases[] = {
        {"closed port", request(closedPort)},
        {"plain http", request("http://127.0.0.1:1/")},
        {"other scheme", request("file:///etc/passwd")},
        {"line break in a header", injected},
    };
    // One client serves all the cases, so a refused request must also leave it fit for the next.
    auto http = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResult result = fetch(*http, c.request);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), HttpFailure::other);
    }

    // The same refusal with no interface up: there is no network to speak of.
    m_network = std::make_shared<FixedProbe>(false);
    auto offline = client();
    HttpResult refused = fetch(*offline, request(closedPort));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), HttpFailure::notConnected);
    // Closed only after the last request, so that no other program can take the port and start
    // answering on it.
    close(holder);
}

TEST_F(CurlHttpClientTest, DestroyingTheClientDropsExchangesInFlight) {
    TlsServer server(m_trusted);
    ASSERT_NE(server.port(), 0);
    auto http = client();
    bool answered = false;
    http->get(request(server.url()), [&](HttpResult) { answered = true; });
    // The exchange is now truly in flight: the request has arrived and no reply will come.
    ASSERT_TRUE(server.waitFor("GET /plan"));
    double started = seconds();
    http.reset();
    // Destruction must not wait for the exchange to reach its limit of 10 s.
    EXPECT_LT(seconds() - started, 2.0);
    // Gives an answer that was already queued on the loop the chance to be delivered; none may be.
    m_loop->runFor(0.1);
    EXPECT_FALSE(answered);
}

TEST(CurlHttpClientFailure, LookupAndConnectFailuresWithoutAnInterfaceUpAreNotConnected) {
    using Up = CurlHttpClient::InterfaceUp;
    // No traffic is needed, as the mapping is given the curl code, the system error and the
    // interface state directly. A failed lookup or a refused connect means "not connected" only
    // when no interface is up. ENETUNREACH and ENETDOWN mean it even with one up. Timeouts, resets
    // and bad certificates keep their own kind either way.
    struct Case {
        const char* name;
        CURLcode code;
        long osErrno;
        Up up;
        HttpFailure failure;
    } cases[] = {
        {"unknown host, network up", CURLE_COULDNT_RESOLVE_HOST, 0, Up::yes, HttpFailure::other},
        {"unknown host, no network", CURLE_COULDNT_RESOLVE_HOST, 0, Up::no,
         HttpFailure::notConnected},
        {"unknown proxy, no network", CURLE_COULDNT_RESOLVE_PROXY, 0, Up::no,
         HttpFailure::notConnected},
        {"refused, network up", CURLE_COULDNT_CONNECT, ECONNREFUSED, Up::yes, HttpFailure::other},
        {"refused, no network", CURLE_COULDNT_CONNECT, ECONNREFUSED, Up::no,
         HttpFailure::notConnected},
        {"network unreachable", CURLE_COULDNT_CONNECT, ENETUNREACH, Up::yes,
         HttpFailure::notConnected},
        {"network down", CURLE_COULDNT_CONNECT, ENETDOWN, Up::yes, HttpFailure::notConnected},
        {"timed out, no network", CURLE_OPERATION_TIMEDOUT, 0, Up::no, HttpFailure::timedOut},
        {"reset, no network", CURLE_RECV_ERROR, 0, Up::no, HttpFailure::connectionLost},
        {"bad certificate, no network", CURLE_PEER_FAILED_VERIFICATION, 0, Up::no,
         HttpFailure::untrusted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurlHttpClient::failureFor(c.code, c.osErrno, c.up), c.failure) << c.name;
}

// In a network namespace of its own the process has only a loopback interface, and it is down.
int offlineFailures() {
    // The return value becomes the exit code and tells the steps apart: 90 if there is no
    // namespace, 91 if there is no client, 1 or 2 for the address that failed, 0 if both behaved.
    if (unshare(CLONE_NEWNET) != 0) return 90;
    auto loop = EventLoop::create();
    CurlHttpClient::Options options;
    options.idleTimeout = kPatience;
    options.exchangeTimeout = kPatience;
    auto http = CurlHttpClient::create(*loop, kRealClock, options);  // the system's probe
    if (!loop || !http) return 91;
    int code = 0;
    // A name lookup fails before any connect; an address fails at the connect.
    for (const char* url : {"https://plans.korvane.invalid/usage", "https://192.0.2.1/usage"}) {
        ++code;
        std::optional<HttpResult> result;
        HttpRequest made;
        made.url = url;
        http->get(made, [&](HttpResult r) {
            result = std::move(r);
            loop->quit();
        });
        loop->runFor(kPatience);
        // The order matters: first that an answer came, then that it is a failure, and only then
        // which one, since error() may be read only from a failed result.
        if (!result || *result || result->error() != HttpFailure::notConnected) return code;
    }
    return 0;
}

TEST(CurlHttpClientOffline, WithoutAnyNetworkLookupAndConnectFailuresAreNotConnected) {
    // A child tries out whether a private network namespace is allowed here, so that the attempt
    // does not cut the test process off from its own network.
    pid_t probe = fork();
    // _exit leaves without running the exit handlers or flushing the buffers that the child copied
    // from the test process.
    if (probe == 0) _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    waitpid(probe, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no private network namespace here";
    // Runs in a fresh process: the namespace must not reach the rest of the tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the "threadsafe" style the child runs the test again from its start to reach this
    // statement, so the attempt above is repeated there. An exit code other than 0 names the step
    // that failed.
    EXPECT_EXIT(std::exit(offlineFailures()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvane
