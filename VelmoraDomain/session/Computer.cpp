/*
 * Converts a computer's status to text and back, with toText as the single source of the
 * spellings.
 */
#include "VelmoraDomain/session/Computer.h"

namespace velmora {

std::string_view toText(Computer::Status status) {
    switch (status) {
        case Computer::Status::running: return "running";
        case Computer::Status::unreachable: return "unreachable";
        case Computer::Status::checking: return "checking";
    }
    return "checking";
}

std::optional<Computer::Status> computerStatusFromText(std::string_view text) {
    // A status left out of this list could be written but not read back, so a new one must be
    // added here too.
    for (auto status : {Computer::Status::running, Computer::Status::unreachable, Computer::Status::checking}) {
        if (toText(status) == text) return status;
    }
    return std::nullopt;
}

}  // namespace velmora
