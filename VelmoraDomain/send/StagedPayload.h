#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "VelmoraDomain/send/SendDraft.h"

namespace velmora {

// A shared item staged into a scratch file of the outbox folder, waiting for
// the user to send or cancel it. Whoever holds it owns the file until staging
// saves it into the outbox or discards it.
struct StagedPayload {
    std::filesystem::path file;
    std::string filename;  // already made safe
    std::int64_t sizeBytes = 0;
    std::string sha256;  // 64 lower-case hex digits
    SendDraft::Kind kind = SendDraft::Kind::file;

    bool operator==(const StagedPayload&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StagedPayload& payload) {
    return out << payload.file << " " << payload.filename << " " << payload.sizeBytes << " " << payload.sha256 << " "
               << toText(payload.kind);
}

}  // namespace velmora
