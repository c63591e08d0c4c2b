#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendDraft.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/send/SendStagingFailure.h"
#include "VelmoraDomain/send/SharedItemProvider.h"
#include "VelmoraDomain/send/StagedPayload.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// Stages the one item a user shares into a scratch file of the outbox (with
// a safe name, its size and SHA-256 digest), checks it against the
// destination's size limit, and saves it as a new outbox item or discards it.
// Keeps no state between calls; every call blocks on the caller's thread.
// Its file steps go to the store's step observer.
class SendStaging {
public:
    // Size and digest of a copied file.
    struct Copied {
        std::int64_t sizeBytes = 0;
        std::string sha256;
        bool operator==(const Copied&) const = default;
    };

    static constexpr std::size_t chunkBytes = 1 << 20;

    SendStaging(SendOutboxStore store, SendDestination destination)
        : store_(std::move(store)), destination_(std::move(destination)) {}

    const SendOutboxStore& store() const { return store_; }
    const SendDestination& destination() const { return destination_; }

    // Chooses the single shared item (a file before an address before text),
    // loads it and stages it. `title` names a link page when the provider
    // suggests no name.
    std::expected<StagedPayload, SendStagingFailure> payloadFrom(const std::vector<SharedItemProvider>& providers,
                                                                 const std::optional<std::string>& title) const;

    // A copy of a file the caller already has. Only a regular file is read.
    std::expected<StagedPayload, SendStagingFailure> payloadCopying(const std::filesystem::path& file,
                                                                    std::string_view filename,
                                                                    SendDraft::Kind kind) const;
    // Text as a ".txt" file named after its first line.
    std::expected<StagedPayload, SendStagingFailure> payloadText(std::string_view text) const;
    // A web address as a small page linking to it; any other address as text.
    std::expected<StagedPayload, SendStagingFailure> payloadLink(const Url& address,
                                                                 const std::optional<std::string>& title) const;
    // Bytes held in memory, under a name the caller has already made safe.
    std::expected<StagedPayload, SendStagingFailure> payloadData(std::string_view bytes, std::string filename,
                                                                 SendDraft::Kind kind) const;

    // Copies a regular file into a new scratch file while hashing it, in
    // chunks, stopping at the first chunk that passes `maxBytes`. On failure
    // no scratch file is left.
    std::expected<Copied, SendStagingFailure> copyAndHash(const std::filesystem::path& source,
                                                          const std::filesystem::path& scratch,
                                                          std::int64_t maxBytes) const;

    // Saves the payload as a new outbox item and gives its draft; the file
    // then belongs to the item. After a failure the caller still owns it.
    std::expected<SendDraft, SendStagingFailure> save(const StagedPayload& payload, Date now) const;
    // Deletes the payload's file; a file already gone is no error.
    void discard(const StagedPayload& payload) const;

private:
    // Stages a file that a provider handed over.
    std::expected<StagedPayload, SendStagingFailure> stageFile(const std::filesystem::path& file, std::string name,
                                                               SendDraft::Kind kind) const;
    void step(std::string_view name) const {
        if (store_.stepObserver()) store_.stepObserver()(name);
    }

    SendOutboxStore store_;
    SendDestination destination_;
};

}  // namespace velmora
