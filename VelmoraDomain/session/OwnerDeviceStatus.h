#pragma once

#include <ostream>
#include <string>

namespace velmora {

// A checked status answer: how the computer names itself and its owner.
struct OwnerDeviceStatus {
    std::string hostname;
    std::string ownerEmail;

    static OwnerDeviceStatus make(std::string hostname, std::string ownerEmail) {
        return OwnerDeviceStatus{std::move(hostname), std::move(ownerEmail)};
    }
    bool operator==(const OwnerDeviceStatus&) const = default;
};

}  // namespace velmora
