#pragma once

#include <cstdint>

// The status codes of keychain calls. The live client maps the Secret
// Service's outcomes onto these, so the store reads the same codes whatever
// keyring lies underneath.
namespace velmora::KeychainStatus {

inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t duplicateItem = -25299;
// The keyring is locked and may not ask anyone to unlock it.
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t authenticationFailed = -25293;
// The item exists but yields no value.
inline constexpr std::int32_t undecodableData = -26275;
// No keyring service can be reached (no bus, no Secret Service, no default collection).
inline constexpr std::int32_t notAvailable = -25291;
// Any other failure of the keyring service.
inline constexpr std::int32_t internalFailure = -26276;

}  // namespace velmora::KeychainStatus
