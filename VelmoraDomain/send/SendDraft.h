#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/base/StrictJson.h"

namespace velmora {

// What the share tool saved into the outbox: the item's identity, the
// computer it was meant for, its name, size, digest, kind and save time.
struct SendDraft {
    enum class Kind { file, photo, text, link };

    std::int64_t v = 1;
    std::string operationID;  // 32 lower-case hex digits; also the item's folder name
    std::string destination;  // the origin text of the destination it was staged for
    std::string filename;
    std::int64_t sizeBytes = 0;
    std::string sha256;  // 64 lower-case hex digits
    Kind kind = Kind::file;
    Date savedAt;

    static SendDraft make(std::string operationID, std::string destination, std::string filename,
                          std::int64_t sizeBytes, std::string sha256, Kind kind, Date savedAt);
    // A fresh random operation id.
    static std::string newOperationID();

    const std::string& id() const { return operationID; }

    // Reading checks keys and types only; the outbox store judges the version.
    static std::expected<SendDraft, JsonReadFailure> fromJSON(const nlohmann::json& json);
    static std::expected<SendDraft, JsonReadFailure> decode(std::string_view data);
    nlohmann::json toJSON() const;
    std::string encoded() const;

    bool operator==(const SendDraft&) const = default;
};

std::string_view toText(SendDraft::Kind kind);
std::optional<SendDraft::Kind> sendDraftKindFromText(std::string_view text);

std::ostream& operator<<(std::ostream& out, const SendDraft& draft);

}  // namespace velmora
