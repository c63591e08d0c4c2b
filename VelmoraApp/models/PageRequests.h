#pragma once

namespace velmora {

// The shell's requests to one tab's page: each counter goes up by one per
// request, and the page acts when a value differs from the last it saw.
struct PageRequests {
    int back = 0;
    int reload = 0;

    bool operator==(const PageRequests&) const = default;
};

}  // namespace velmora
