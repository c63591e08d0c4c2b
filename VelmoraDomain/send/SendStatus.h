/*
 * Holds a status as a variant in which the type of the stored value also tells the case, so a
 * payload cannot be paired with the wrong case. Values come from the named factories or from JSON,
 * and the payload getters answer by asking the variant which type it holds.
 */
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/send/SendFailure.h"
#include "VelmoraDomain/send/SentThing.h"
#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

// How far an item has come. An item without a readable status record is `saved`.
class SendStatus {
public:
    enum class Case { saved, importing, received, failed };

    static SendStatus saved() { return SendStatus(Saved{}); }
    static SendStatus importing() { return SendStatus(Importing{}); }
    static SendStatus received(SentThing thing) { return SendStatus(std::move(thing)); }
    static SendStatus failed(SendFailure failure) { return SendStatus(std::move(failure)); }

    // The order of Case must match the alternatives of Value: a SentThing sits at index 2, which
    // casts to received. Reordering one list alone would mislabel statuses.
    Case kind() const { return static_cast<Case>(value_.index()); }
    // The payload of `received` or `failed`; nullptr for the other cases.
    const SentThing* thing() const { return std::get_if<SentThing>(&value_); }
    const SendFailure* failure() const { return std::get_if<SendFailure>(&value_); }

    static std::expected<SendStatus, JsonReadFailure> fromJSON(const nlohmann::json& json);
    static std::expected<SendStatus, JsonReadFailure> decode(std::string_view data);
    nlohmann::json toJSON() const;
    std::string encoded() const;

    bool operator==(const SendStatus&) const = default;

private:
    // Empty, but a type of its own, so that the variant can tell saved from importing; two of them
    // always compare equal.
    struct Saved {
        bool operator==(const Saved&) const = default;
    };
    struct Importing {
        bool operator==(const Importing&) const = default;
    };
    using Value = std::variant<Saved, Importing, SentThing, SendFailure>;

    explicit SendStatus(Value value) : value_(std::move(value)) {}

    Value value_;
};

std::string_view toText(SendStatus::Case kind);

std::ostream& operator<<(std::ostream& out, const SendStatus& status);

}  // namespace velmora
