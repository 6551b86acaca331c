#pragma once
// Whether this machine has a network at all: some interface other than loopback is up and
// running. HTTP clients ask it after a failed name lookup or connect, to tell "no network"
// from "that host is unreachable". Implementations are stateless and may be called from any
// thread.

namespace korvane {

class NetworkProbe {
  public:
    virtual ~NetworkProbe() = default;
    virtual bool anyInterfaceUp() const = 0;
};

// The kernel's interface list (getifaddrs): an interface counts when it is IFF_UP and
// IFF_RUNNING and not IFF_LOOPBACK. A list that cannot be read counts as up, so a failure
// of the probe never turns an ordinary failure into "not connected".
class SystemNetworkProbe final : public NetworkProbe {
  public:
    bool anyInterfaceUp() const override;
};

}  // namespace korvane
