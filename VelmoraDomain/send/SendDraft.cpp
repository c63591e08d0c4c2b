/*
 * Builds drafts and carries them to and from JSON text. Reading goes from decode through fromJSON,
 * which takes the keys one by one, stops at the first failure and hands the values to make;
 * writing goes through toJSON. The kind is stored as a word, and one table translates it both
 * ways. Neither the id nor the digest is checked for its form here, so a draft that was read may
 * hold other text in them.
 */
#include "VelmoraDomain/send/SendDraft.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "VelmoraDomain/base/JSONEncoder.h"
#include "VelmoraDomain/base/Uuid.h"

namespace velmora {

SendDraft SendDraft::make(std::string operationID, std::string destination, std::string filename,
                          std::int64_t sizeBytes, std::string sha256, Kind kind, Date savedAt) {
    return SendDraft{1,         std::move(operationID), std::move(destination), std::move(filename),
                     sizeBytes, std::move(sha256),      kind,                   savedAt};
}

std::string SendDraft::newOperationID() {
    std::string id;
    // Dropping the hyphens turns the usual 36-character UUID text into 32 digits, and lower-casing
    // gives the id a single spelling. The cast to unsigned char is needed because std::tolower is
    // undefined for negative values.
    for (char c : randomUUID()) {
        if (c != '-') id.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return id;
}

std::expected<SendDraft, JsonReadFailure> SendDraft::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::unexpected(JsonReadFailure::malformed);
    auto v = requiredInt(json, "v");
    if (!v) return std::unexpected(v.error());
    auto operationID = requiredString(json, "operationID");
    if (!operationID) return std::unexpected(operationID.error());
    auto destination = requiredString(json, "destination");
    if (!destination) return std::unexpected(destination.error());
    auto filename = requiredString(json, "filename");
    if (!filename) return std::unexpected(filename.error());
    auto sizeBytes = requiredInt(json, "sizeBytes");
    if (!sizeBytes) return std::unexpected(sizeBytes.error());
    auto sha256 = requiredString(json, "sha256");
    if (!sha256) return std::unexpected(sha256.error());
    auto kindText = requiredString(json, "kind");
    if (!kindText) return std::unexpected(kindText.error());
    auto kind = sendDraftKindFromText(*kindText);
    // An unknown word fails the whole draft instead of being read as some default kind.
    if (!kind) return std::unexpected(JsonReadFailure::wrongType);
    auto savedAt = requiredDate(json, "savedAt");
    if (!savedAt) return std::unexpected(savedAt.error());
    SendDraft draft = make(std::move(*operationID), std::move(*destination), std::move(*filename), *sizeBytes,
                           std::move(*sha256), *kind, *savedAt);
    // The version that was read replaces the 1 that make() sets, so a record with v 2 still says 2
    // when the store judges it.
    draft.v = *v;
    return draft;
}

std::expected<SendDraft, JsonReadFailure> SendDraft::decode(std::string_view data) {
    auto json = parseJson(data);
    if (!json) return std::unexpected(JsonReadFailure::malformed);
    return fromJSON(*json);
}

nlohmann::json SendDraft::toJSON() const {
    return {
        {"v", v},
        {"operationID", operationID},
        {"destination", destination},
        {"filename", filename},
        {"sizeBytes", sizeBytes},
        {"sha256", sha256},
        {"kind", std::string(toText(kind))},
        {"savedAt", makeJSONEncoder().date(savedAt)},
    };
}

std::string SendDraft::encoded() const { return makeJSONEncoder().encode(toJSON()); }

namespace {
// A kind added to the enumeration needs a row here, and the array's size must grow with it.
// Without the row, toText would write "file" and the item would come back as a file.
constexpr std::array<std::pair<SendDraft::Kind, std::string_view>, 4> kindTexts{{
    {SendDraft::Kind::file, "file"},
    {SendDraft::Kind::photo, "photo"},
    {SendDraft::Kind::text, "text"},
    {SendDraft::Kind::link, "link"},
}};
}  // namespace

std::string_view toText(SendDraft::Kind kind) {
    for (const auto& [value, text] : kindTexts) {
        if (value == kind) return text;
    }
    return "file";
}

// The match is exact: "photo" gives Kind::photo, while "Photo" gives nothing.
std::optional<SendDraft::Kind> sendDraftKindFromText(std::string_view text) {
    for (const auto& [value, kindText] : kindTexts) {
        if (kindText == text) return value;
    }
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, const SendDraft& draft) { return out << draft.encoded(); }

}  // namespace velmora
