#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendDraft.h"
#include "VelmoraDomain/send/SendItem.h"
#include "VelmoraDomain/send/SendOutboxFailure.h"
#include "VelmoraDomain/send/SendStatus.h"
#include "VelmoraDomain/send/SendStepObserver.h"

namespace velmora {

// The outbox folder that the application and the share tool share. Neither
// locks: the share tool only creates "incoming-" scratch files, "staging-"
// folders and new item folders (each moved into place whole); the
// application writes everything else. All calls are plain file work on the
// caller's thread; the store keeps no state between them.
//
// An operation id that is not one plain path component is refused by every
// call: it never becomes part of a path.
class SendOutboxStore {
public:
    // The most items not yet received that the outbox takes.
    static constexpr int capacity = 20;

    // A store on that folder; nothing is checked or created.
    explicit SendOutboxStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    // The "SendOutbox" folder of the shared container
    // $XDG_DATA_HOME/<appGroup>/ (XDG_DATA_HOME defaults to
    // $HOME/.local/share), created and prepared. No store for an absent or
    // empty group, a group that is not one plain path component, no usable
    // data folder, or a folder that cannot be prepared.
    static std::optional<SendOutboxStore> forAppGroup(const std::optional<std::string>& appGroup);
    // The shared container's folder for a group, without touching the disk.
    static std::optional<std::filesystem::path> sharedContainer(std::string_view appGroup);
    // The outbox folder in that container, without touching the disk; none
    // where forAppGroup has no folder to try.
    static std::optional<std::filesystem::path> outboxFolder(const std::optional<std::string>& appGroup);

    const std::filesystem::path& directory() const { return directory_; }

    // Absent unless "destination.json" decodes with version 1 and an https origin.
    std::optional<SendDestination> destination() const;
    // Writes the destination, or removes it for none. Errors are dropped.
    void setDestination(const std::optional<SendDestination>& destination) const;

    // Every readable item, oldest `savedAt` first, then by operation id.
    std::vector<SendItem> items() const;
    // Adds a new item, moving the payload file into it. Fails with `full`
    // while `capacity` items are not received (the payload stays where it
    // is), else with `unwritable` on any file error.
    std::expected<void, SendOutboxFailure> save(const SendDraft& draft, const std::filesystem::path& payload) const;
    // Records the status of an existing item; `received` also deletes the
    // payload, even when the record could not be written. Errors are dropped.
    void setStatus(const SendStatus& status, std::string_view operationID) const;
    std::optional<std::string> sender(std::string_view operationID) const;
    // Writes or removes the sender record; true when the record is as asked.
    bool setSender(const std::optional<std::string>& sender, std::string_view operationID) const;
    // Where the item's payload lives (the file may be gone); none for a
    // draft whose operation id is not a plain name.
    std::optional<std::filesystem::path> payloadURL(const SendDraft& draft) const;
    void remove(std::string_view operationID) const;
    // Every item and every staging leftover, whatever its age.
    void removeAll() const;
    // Removes "staging-" and "incoming-" leftovers (and temporary files of
    // interrupted record writes) modified at least `olderThan` seconds before
    // `now`, or whose date cannot be read.
    void clearStaging(double olderThan, Date now) const;
    // A fresh path "incoming-" + UUID in the outbox folder; nothing is created there.
    std::expected<std::filesystem::path, SendOutboxFailure> scratchFile() const;

    // A copy whose file steps are reported to `observer`.
    SendOutboxStore observingSteps(SendStepObserver observer) const;
    const SendStepObserver& stepObserver() const { return observer_; }

private:
    std::optional<SendItem> readItem(const std::string& name) const;
    std::filesystem::path itemsFolder() const { return directory_ / "items"; }
    void step(std::string_view name) const {
        if (observer_) observer_(name);
    }

    std::filesystem::path directory_;
    SendStepObserver observer_;
};

}  // namespace velmora
