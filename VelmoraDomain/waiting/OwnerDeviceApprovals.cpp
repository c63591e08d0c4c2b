/*
 * Makes two GET requests through the client and turns the answers into values or an
 * OwnerDeviceFailure. offersApprovals() reads the configuration without a token; approvals() sends
 * the token and builds the list. Each checks the status before it parses the body, and a failure
 * of the transport is passed on as it came.
 */
#include "VelmoraDomain/waiting/OwnerDeviceApprovals.h"

#include <cmath>

#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

std::expected<bool, OwnerDeviceFailure> OwnerDeviceApprovals::offersApprovals(const OwnerDeviceClient& client,
                                                                              std::stop_token stop) {
    auto response = client.send(client.getRequest(client.endpointURL("configuration"), std::nullopt), stop);
    if (!response) return std::unexpected(response.error());
    // A 503 may pass, so it counts as unreachable; a 404, or even a 204, counts as unsupported.
    if (response->status != 200)
        return std::unexpected(response->status >= 500 ? OwnerDeviceFailure::unreachable
                                                       : OwnerDeviceFailure::unsupported);

    const auto document = parseJson(response->body);
    if (!document) return std::unexpected(OwnerDeviceFailure::unsupported);
    const auto issuer = requiredString(*document, "issuer");
    const auto endpoint = optionalString(*document, "approvals_endpoint");
    // `endpoint` has two layers: an empty outer one is a failure here, while an empty inner one
    // becomes a plain false at the return.
    if (!issuer || !endpoint) return std::unexpected(OwnerDeviceFailure::unsupported);
    // Another computer's configuration says nothing about this one.
    if (*issuer != client.computerOriginText()) return std::unexpected(OwnerDeviceFailure::unsupported);
    // Compared as text, so an address that differs only by a trailing "/" does not count.
    return endpoint->has_value() && **endpoint == client.endpointURL("approvals").text();
}

std::expected<WaitingClients, OwnerDeviceFailure> OwnerDeviceApprovals::approvals(const OwnerDeviceClient& client,
                                                                                  const std::string& accessToken,
                                                                                  const Clock& now,
                                                                                  std::stop_token stop) {
    auto response = client.send(client.getRequest(client.endpointURL("approvals"), accessToken), stop);
    if (!response) return std::unexpected(response.error());
    // Every expiry of this answer counts from the moment it arrived.
    const Date received = now();
    // Only a 401 becomes `rejected`, the one failure for which ComputerWaitingClients fetches
    // another token. A 403 falls to the default and brings no second try.
    switch (response->status) {
        case 200:
            break;
        case 401:
            return std::unexpected(OwnerDeviceFailure::rejected);
        case 404:
            return std::unexpected(OwnerDeviceFailure::unsupported);
        default:
            return std::unexpected(OwnerDeviceFailure::unreachable);
    }

    const auto document = parseJson(response->body);
    if (!document) return std::unexpected(OwnerDeviceFailure::unreachable);
    const auto waiting = requiredArray(*document, "waiting");
    const auto review = requiredString(*document, "review_uri");
    if (!waiting || !review) return std::unexpected(OwnerDeviceFailure::unreachable);

    std::vector<WaitingClient> clients;
    std::int64_t position = 0;
    for (const nlohmann::json& entry : **waiting) {
        const auto label = requiredString(entry, "label");
        const auto expiresIn = requiredNumber(entry, "expires_in");
        // One entry without a usable label or expiry field discards the whole answer, whereas an
        // empty label or an expiry of 0 drops just that entry below.
        if (!label || !expiresIn) return std::unexpected(OwnerDeviceFailure::unreachable);
        if (!label->empty() && std::isfinite(*expiresIn) && *expiresIn > 0)
            clients.emplace_back(position, *label, received.adding(*expiresIn));
        // Advances for skipped entries too: with labels present and expires_in of 60, 0 and 30,
        // the kept clients get the ids 0 and 2.
        ++position;
    }
    // A refused review address leaves the clients in place: the answer then has a list but no
    // link.
    return WaitingClients(std::move(clients), WaitingClients::reviewLink(*review, client.computer(), client.control()));
}

}  // namespace velmora
