/*
 * Puts the socket client and the socket server behind one object holding the path and the timings.
 * Serving goes through `start`, whose closure parses each decoded envelope on the relay thread and
 * returns a hand-off that later calls the handler on the main thread. Sending goes straight to
 * `sendToRelay` and needs no `start`.
 */
#include "bridge/LocalRelay.h"

#include <unistd.h>

#include "platform/Paths.h"

namespace korvane {

std::string LocalRelay::defaultPath() {
    std::string folder = paths::runtimeDir();
    if (folder.empty()) return {};
    // The user id keeps accounts apart within one folder: id 1000 gives a name ending in
    // "-1000.sock".
    return paths::join(folder, "Korvane-" + std::to_string(getuid()) + ".sock");
}

LocalRelay::LocalRelay(std::string path, RelayTimings timings)
    : m_path(std::move(path)), m_timings(timings) {}

LocalRelay::LocalRelay(std::string path, Scheduler& mainThread, const Clock& clock,
                       RelayTimings timings)
    : m_path(std::move(path)), m_timings(timings), m_scheduler(&mainThread), m_clock(&clock) {}

LocalRelay::~LocalRelay() = default;

bool LocalRelay::start(Handler handler) {
    if (!m_scheduler || !m_clock || !handler || (m_server && m_server->listening())) return false;
    // Each hand-off holds a share of the handler, so it outlives the closure while a message is
    // still queued.
    auto shared = std::make_shared<const Handler>(std::move(handler));
    const Clock* clock = m_clock;
    auto admit = [shared, clock](RelayEnvelope envelope) -> std::optional<RelayServer::Admission> {
        std::optional<Incoming> incoming = Incoming::parse(
            envelope.input, envelope.provider,
            envelope.interactive ? Interactive::yes : Interactive::no, clock->now());
        if (!incoming) return std::nullopt;
        RelayServer::Admission admission;
        // A message without a request sets no creation time; the server then has no deadline for
        // it and closes the connection without writing a reply.
        if (incoming->request) admission.created = incoming->request->created;
        admission.handOff = [shared, message = std::move(*incoming)](RelayReply reply) mutable {
            (*shared)(std::move(message), std::move(reply));
        };
        return admission;
    };
    auto server = std::make_unique<RelayServer>(m_path, *m_scheduler, *m_clock, m_timings);
    if (!server->start(std::move(admit))) return false;
    m_server = std::move(server);
    return true;
}

std::optional<std::string> LocalRelay::send(std::string_view input, const std::string& provider,
                                            Interactive interactive, const Deliver& deliver) const {
    return sendToRelay(m_path, input, provider, interactive, deliver,
                       m_clock ? *m_clock : m_systemClock, m_timings);
}

}  // namespace korvane
