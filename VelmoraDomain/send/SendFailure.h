#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

// Why the last attempt to send an item failed. Three cases carry a text: the
// computer's reason for `refused` and `notImported`, the Thing's id for
// `alreadyThere`.
class SendFailure {
public:
    // Declaration order is also the order of the cases' JSON keys.
    enum class Case {
        unreachable,
        busy,
        signedOut,
        unsupported,
        otherComputer,
        damaged,
        refused,
        notImported,
        alreadyThere,
        unconfirmed,
        keyringFailed,
    };

    static SendFailure unreachable() { return SendFailure(Case::unreachable, {}); }
    static SendFailure busy() { return SendFailure(Case::busy, {}); }
    static SendFailure signedOut() { return SendFailure(Case::signedOut, {}); }
    static SendFailure unsupported() { return SendFailure(Case::unsupported, {}); }
    static SendFailure otherComputer() { return SendFailure(Case::otherComputer, {}); }
    static SendFailure damaged() { return SendFailure(Case::damaged, {}); }
    static SendFailure refused(std::string reason) { return SendFailure(Case::refused, std::move(reason)); }
    static SendFailure notImported(std::string reason) { return SendFailure(Case::notImported, std::move(reason)); }
    static SendFailure alreadyThere(std::string thingID) { return SendFailure(Case::alreadyThere, std::move(thingID)); }
    static SendFailure unconfirmed() { return SendFailure(Case::unconfirmed, {}); }
    // The keyring could not keep this device's renewed sign-in.
    static SendFailure keyringFailed() { return SendFailure(Case::keyringFailed, {}); }

    Case kind() const { return kind_; }
    // The case's text; empty for the cases without one.
    const std::string& text() const { return text_; }
    static bool hasText(Case kind);

    // The failures that the application tries again without the owner asking.
    bool retriesUnasked() const { return kind_ == Case::unreachable || kind_ == Case::busy; }

    static std::expected<SendFailure, JsonReadFailure> fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    bool operator==(const SendFailure&) const = default;

private:
    SendFailure(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Case kind_;
    std::string text_;
};

std::string_view toText(SendFailure::Case kind);

}  // namespace velmora
