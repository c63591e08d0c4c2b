/*
 * Carries the outcome of reading the secret as a case, with one slot for the bytes and one for the
 * failure. The constructor is private, so results start from the four factories, and each factory
 * leaves empty the slots its case does not use. That lets the defaulted equality compare all three
 * fields. Callers check kind() before they rely on data() or failure().
 */
#pragma once

#include <string>
#include <variant>

#include "VelmoraDomain/keyring/DeviceSecretStoreFailure.h"
#include "VelmoraDomain/base/Redacted.h"

namespace velmora {

// What loading the device secret found.
class DeviceSecretLoadResult {
public:
    enum class Case { available, failed, missing, locked };

    static DeviceSecretLoadResult available(std::string data) { return DeviceSecretLoadResult(Case::available, std::move(data), {}); }
    static DeviceSecretLoadResult failed(DeviceSecretStoreFailure failure) { return DeviceSecretLoadResult(Case::failed, {}, failure); }
    static DeviceSecretLoadResult missing() { return DeviceSecretLoadResult(Case::missing, {}, {}); }
    static DeviceSecretLoadResult locked() { return DeviceSecretLoadResult(Case::locked, {}, {}); }

    Case kind() const { return kind_; }
    // The stored bytes; empty unless available.
    const std::string& data() const { return data_; }
    // The failure; meaningful only when failed.
    const DeviceSecretStoreFailure& failure() const { return failure_; }

    bool operator==(const DeviceSecretLoadResult&) const = default;

private:
    DeviceSecretLoadResult(Case kind, std::string data, DeviceSecretStoreFailure failure)
        : kind_(kind), data_(std::move(data)), failure_(failure) {}

    Case kind_;
    std::string data_;
    // Holds status 0 when the case is not failed, so a zero here does not mean that the load
    // succeeded.
    DeviceSecretStoreFailure failure_;
};

VELMORA_REDACTED(DeviceSecretLoadResult)

}  // namespace velmora
