/*
 * Walks the interface list until one entry qualifies, then frees it; the early return needs no
 * free because a failed `getifaddrs` allocates nothing.
 */
#include "platform/NetworkProbe.h"

#include <ifaddrs.h>
#include <net/if.h>

namespace korvane {

bool SystemNetworkProbe::anyInterfaceUp() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;
    bool up = false;
    for (const ifaddrs* entry = list; entry && !up; entry = entry->ifa_next) {
        unsigned flags = entry->ifa_flags;
        up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}

}  // namespace korvane
