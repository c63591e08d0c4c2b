/*
 * Converts upload states to and from their texts and prints whole answers for people to read. One
 * table serves both directions, so a state's text is the same whether it is read or written.
 */
#include "VelmoraDomain/send/UploadAnswer.h"

#include <array>
#include <utility>

namespace velmora {
namespace {

// Holds a row for each state; one left out would be written as "pending" and its own text would
// not be recognised.
constexpr std::array<std::pair<UploadAnswer::State, std::string_view>, 7> stateNames{{
    {UploadAnswer::State::pending, "pending"},
    {UploadAnswer::State::receiving, "receiving"},
    {UploadAnswer::State::received, "received"},
    {UploadAnswer::State::importing, "importing"},
    {UploadAnswer::State::succeeded, "succeeded"},
    {UploadAnswer::State::failed, "failed"},
    {UploadAnswer::State::cancelled, "cancelled"},
}};

}  // namespace

std::string_view toText(UploadAnswer::State state) {
    for (const auto& [value, name] : stateNames)
        if (value == state) return name;
    return "pending";
}

std::optional<UploadAnswer::State> uploadAnswerStateFromText(std::string_view text) {
    for (const auto& [value, name] : stateNames)
        if (name == text) return value;
    // Unknown text gives none, so the caller can tell it from a real "pending".
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, UploadAnswer::State state) { return out << toText(state); }

std::ostream& operator<<(std::ostream& out, const UploadAnswer& answer) {
    out << "UploadAnswer(" << answer.state;
    // Absent fields print nothing: a failed answer with just code "x" gives "UploadAnswer(failed,
    // code x)".
    if (answer.thingID) out << ", thingID " << *answer.thingID;
    if (answer.slot) out << ", " << *answer.slot;
    // The parentheses are needed because << binds tighter than ?:.
    if (answer.thing) out << ", thing " << answer.thing->id << (answer.thing->name ? " \"" + *answer.thing->name + "\"" : "");
    if (answer.failureCode) out << ", code " << *answer.failureCode;
    if (answer.failureMessage) out << ", message \"" << *answer.failureMessage << "\"";
    return out << ")";
}

}  // namespace velmora
