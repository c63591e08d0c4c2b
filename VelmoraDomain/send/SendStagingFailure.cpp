/*
 * Puts a staging failure into words for output: the case's name, followed by the size limit where
 * the case carries one.
 */
#include "VelmoraDomain/send/SendStagingFailure.h"

namespace velmora {

std::string_view toText(SendStagingFailure::Case kind) {
    switch (kind) {
        case SendStagingFailure::Case::tooLarge:
            return "tooLarge";
        case SendStagingFailure::Case::nothingToSend:
            return "nothingToSend";
        case SendStagingFailure::Case::empty:
            return "empty";
        case SendStagingFailure::Case::unreadable:
            return "unreadable";
        case SendStagingFailure::Case::full:
            return "full";
        case SendStagingFailure::Case::unwritable:
            return "unwritable";
    }
    // Reached only by a value outside the enum, since the switch returns for all six cases.
    return "unwritable";
}

std::ostream& operator<<(std::ostream& out, const SendStagingFailure& failure) {
    out << toText(failure.kind());
    // A limit of 1000 prints as "tooLarge(1000)"; the other cases hold 0, which would tell a
    // reader nothing.
    if (failure.kind() == SendStagingFailure::Case::tooLarge) out << "(" << failure.maxBytes() << ")";
    return out;
}

}  // namespace velmora
