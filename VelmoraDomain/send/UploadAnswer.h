#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "VelmoraDomain/send/SentThing.h"
#include "VelmoraDomain/send/UploadSlot.h"

namespace velmora {

// The computer's answer about one upload: how far it has come, and what it
// named on the way (a slot for the bytes, the Thing the upload became, the
// reason an import failed). The failure texts are data from outside: shown
// only as plain text.
struct UploadAnswer {
    enum class State { pending, receiving, received, importing, succeeded, failed, cancelled };

    State state = State::pending;
    std::optional<std::string> thingID;
    std::optional<UploadSlot> slot;
    std::optional<SentThing> thing;
    std::optional<std::string> failureCode;
    std::optional<std::string> failureMessage;

    explicit UploadAnswer(State state, std::optional<std::string> thingID = std::nullopt,
                          std::optional<UploadSlot> slot = std::nullopt, std::optional<SentThing> thing = std::nullopt,
                          std::optional<std::string> failureCode = std::nullopt,
                          std::optional<std::string> failureMessage = std::nullopt)
        : state(state),
          thingID(std::move(thingID)),
          slot(std::move(slot)),
          thing(std::move(thing)),
          failureCode(std::move(failureCode)),
          failureMessage(std::move(failureMessage)) {}

    bool operator==(const UploadAnswer&) const = default;
};

// Lower-case texts as they travel ("pending" ... "cancelled").
std::string_view toText(UploadAnswer::State state);
// Exactly the seven texts, same case, no trimming.
std::optional<UploadAnswer::State> uploadAnswerStateFromText(std::string_view text);

std::ostream& operator<<(std::ostream& out, UploadAnswer::State state);
// Shows the slot redacted.
std::ostream& operator<<(std::ostream& out, const UploadAnswer& answer);
inline void PrintTo(const UploadAnswer& answer, std::ostream* out) { *out << answer; }

}  // namespace velmora
