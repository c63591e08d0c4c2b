/*
 * Holds what is known of one computer, and derives its host name and home address from the stored
 * origin so that they cannot disagree with it. Two free functions carry the status to text and
 * back.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VelmoraDomain/base/Url.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// The signed-in computer as the application knows it.
struct Computer {
    enum class Status { running, unreachable, checking };

    Computer(WebOrigin origin, std::string ownerEmail, Status status,
             std::optional<std::string> storageSummary = std::nullopt,
             std::optional<std::string> softwareVersion = std::nullopt)
        : origin(std::move(origin)),
          ownerEmail(std::move(ownerEmail)),
          status(status),
          storageSummary(std::move(storageSummary)),
          softwareVersion(std::move(softwareVersion)) {}

    WebOrigin origin;
    std::string ownerEmail;
    Status status = Status::checking;
    std::optional<std::string> storageSummary;
    std::optional<std::string> softwareVersion;

    // Returned by reference, so it must not be kept longer than this object.
    const std::string& hostname() const { return origin.host(); }
    Url homeURL() const { return origin.url(); }

    // Compares every field, so two records of the same computer differ when one is running and the
    // other checking.
    bool operator==(const Computer&) const = default;
};

std::string_view toText(Computer::Status status);
// The match is exact: "running" is found, "Running" gives nothing.
std::optional<Computer::Status> computerStatusFromText(std::string_view text);

}  // namespace velmora
