/*
 * Keeps each outbox item as a folder under "items", named by its operation id, which holds the
 * draft, the payload and, later, optional status and sender records. `save` builds that folder
 * under a staging name and renames it into place; `setStatus` and `setSender` then write beside
 * the draft, and `items` reads the folders back. The disk is the only shared state, so an item
 * whose draft cannot be read is simply passed over. Leftovers of interrupted work are recognised
 * by name prefix alone, so a temporary entry needs one of the prefixes that `clearStaging` looks
 * for.
 */
#include "VelmoraDomain/send/SendOutboxStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "VelmoraDomain/base/FailureLog.h"
#include "VelmoraDomain/send/SendFileSystem.h"
#include "VelmoraDomain/base/UnicodeText.h"
#include "VelmoraDomain/base/Uuid.h"

namespace velmora {

namespace fs = std::filesystem;
using namespace sendfiles;

namespace {

// `save` and `scratchFile` build names from these prefixes and `clearStaging` finds leftovers by
// them, so "items" and "destination.json" must never start with one.
constexpr std::string_view stagingPrefix = "staging-";
constexpr std::string_view incomingPrefix = "incoming-";

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A folder that cannot be opened gives an empty list. The names are collected before the caller
// acts, so entries can be removed without disturbing a running iteration.
std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return names;
    for (const fs::directory_entry& entry : entries) names.push_back(entry.path().filename().string());
    return names;
}

// Removes what is old enough: an entry without a readable date always goes.
void removeIfOld(const fs::path& entry, double olderThan, Date now) {
    const std::optional<Date> modified = modificationDate(entry);
    // The limit itself counts as old: with `olderThan` 60 and `now` at 1000, an entry modified at
    // 940 goes and one modified at 941 stays.
    if (!modified || now.secondsSince1970 - modified->secondsSince1970 >= olderThan) removeEntry(entry);
}

}  // namespace

std::optional<fs::path> SendOutboxStore::sharedContainer(std::string_view appGroup) {
    if (!isPlainComponent(appGroup)) return std::nullopt;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // A relative or empty XDG_DATA_HOME is ignored, as if unset. With HOME=/home/u and group "g"
    // the result is then /home/u/.local/share/g.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return std::nullopt;
        base = fs::path(home) / ".local" / "share";
    }
    return base / std::string(appGroup);
}

std::optional<fs::path> SendOutboxStore::outboxFolder(const std::optional<std::string>& appGroup) {
    if (!appGroup || appGroup->empty()) return std::nullopt;
    const std::optional<fs::path> container = sharedContainer(*appGroup);
    if (!container) return std::nullopt;
    return *container / "SendOutbox";
}

std::optional<SendOutboxStore> SendOutboxStore::forAppGroup(const std::optional<std::string>& appGroup) {
    const std::optional<fs::path> folder = outboxFolder(appGroup);
    // The container is prepared before the outbox folder because the one lies inside the other.
    // The "items" folder is left to `save`.
    if (!folder || !prepareFolder(folder->parent_path())) return std::nullopt;
    SendOutboxStore store(*folder);
    if (!prepareFolder(store.directory_)) return std::nullopt;
    return store;
}

// The original keeps its own observer. The copy also hands the new one to `writeAtomically`, so
// steps inside record writes are reported too.
SendOutboxStore SendOutboxStore::observingSteps(SendStepObserver observer) const {
    SendOutboxStore copy = *this;
    copy.observer_ = std::move(observer);
    return copy;
}

std::optional<SendDestination> SendOutboxStore::destination() const {
    const std::optional<std::string> data = readRecord(directory_ / "destination.json");
    if (!data) return std::nullopt;
    auto decoded = SendDestination::decode(*data);
    // A missing, undecodable or unsupported record gives the same empty result, so the caller
    // cannot tell these apart.
    if (!decoded || decoded->v != 1 || !decoded->computer()) return std::nullopt;
    return *decoded;
}

void SendOutboxStore::setDestination(const std::optional<SendDestination>& destination) const {
    const fs::path file = directory_ / "destination.json";
    if (!destination) {
        removeEntry(file);
        return;
    }
    (void)prepareFolder(directory_);
    (void)writeAtomically(file, destination->encoded(), observer_);
}

std::optional<SendItem> SendOutboxStore::readItem(const std::string& name) const {
    if (!isPlainComponent(name)) return std::nullopt;
    const fs::path folder = itemsFolder() / name;
    if (!isFolder(folder)) return std::nullopt;
    const std::optional<std::string> draftData = readRecord(folder / "draft.json");
    if (!draftData) return std::nullopt;
    auto draft = SendDraft::decode(*draftData);
    // The id inside the draft must match the folder name, because later calls build their paths
    // from the draft's id and would otherwise reach another folder.
    if (!draft || draft->v != 1 || draft->operationID != name) return std::nullopt;
    // `save` writes no status record, so a new item has none and counts as saved. An undecodable
    // record falls back to the same status, which puts the item up for sending again.
    SendStatus status = SendStatus::saved();
    if (const std::optional<std::string> statusData = readRecord(folder / "status.json")) {
        if (auto decoded = SendStatus::decode(*statusData)) status = std::move(*decoded);
    }
    return SendItem{std::move(*draft), std::move(status)};
}

std::vector<SendItem> SendOutboxStore::items() const {
    std::vector<SendItem> items;
    for (const std::string& name : entryNames(itemsFolder())) {
        if (auto item = readItem(name)) items.push_back(std::move(*item));
    }
    // Directory order is arbitrary, so the id breaks ties to keep the result repeatable: (5, "b"),
    // (5, "a"), (3, "c") come out as "c", "a", "b".
    std::stable_sort(items.begin(), items.end(), [](const SendItem& a, const SendItem& b) {
        if (a.draft.savedAt != b.draft.savedAt) return a.draft.savedAt < b.draft.savedAt;
        return a.draft.operationID < b.draft.operationID;
    });
    return items;
}

std::expected<void, SendOutboxFailure> SendOutboxStore::save(const SendDraft& draft, const fs::path& payload) const {
    if (!isPlainComponent(draft.operationID)) return std::unexpected(SendOutboxFailure::unwritable);
    // Counted without a lock: two share tools saving at the same moment may
    // both pass with one place left.
    const std::vector<SendItem> current = items();
    const auto waiting = std::count_if(current.begin(), current.end(), [](const SendItem& item) { return !item.isReceived(); });
    // Checked before any file is touched. With 19 items waiting a save goes on, with 20 it is
    // refused; received items take no place.
    if (waiting >= capacity) return std::unexpected(SendOutboxFailure::full);
    step("saveCounted");

    // Staging lies in the outbox folder itself, beside "items", so that publishing is a rename of
    // one folder and not a copy.
    const fs::path staging = directory_ / (std::string(stagingPrefix) + draft.operationID);
    const fs::path item = itemsFolder() / draft.operationID;
    // `errno` is reported first because the removal may change it. Once the payload has been moved
    // into staging, a failure removes it together with that folder.
    const auto fail = [&] {
        FailureLog::report(Failure::outbox, errno);
        removeEntry(staging);
        return std::unexpected(SendOutboxFailure::unwritable);
    };
    if (!prepareFolder(directory_) || !prepareFolder(itemsFolder())) return fail();
    // An interrupted save of the same id may have left a payload here, and the move below refuses
    // to replace one.
    removeEntry(staging);
    if (!prepareFolder(staging)) return fail();
    step("saveStagingFolder");
    if (!renameNoReplace(payload, staging / "payload")) return fail();
    step("savePayloadMoved");
    if (!protectFile(staging / "payload")) return fail();
    if (!writeAtomically(staging / "draft.json", draft.encoded(), observer_)) return fail();
    // The folder's entries are synced before the rename, so that a published item does not come up
    // without its draft or payload after a crash.
    syncFolder(staging);
    // The item appears whole or not at all; an existing item of that id stays.
    if (!renameNoReplace(staging, item)) return fail();
    step("savePublished");
    syncFolder(itemsFolder());
    return {};
}

void SendOutboxStore::setStatus(const SendStatus& status, std::string_view operationID) const {
    if (!isPlainComponent(operationID)) return;
    const fs::path folder = itemsFolder() / std::string(operationID);
    // Without a draft there is no item, and a late status for a removed one must not be written.
    if (!entryExists(folder / "draft.json")) return;
    (void)writeAtomically(folder / "status.json", status.encoded(), observer_);
    // The computer holds the item now; its bytes go even if the record did not.
    if (status.kind() == SendStatus::Case::received) removeEntry(folder / "payload");
}

std::optional<std::string> SendOutboxStore::sender(std::string_view operationID) const {
    if (!isPlainComponent(operationID)) return std::nullopt;
    std::optional<std::string> text = readRecord(itemsFolder() / std::string(operationID) / "sender");
    if (!text || !isValidUtf8(*text)) return std::nullopt;
    return text;
}

bool SendOutboxStore::setSender(const std::optional<std::string>& sender, std::string_view operationID) const {
    if (!isPlainComponent(operationID)) return false;
    const fs::path file = itemsFolder() / std::string(operationID) / "sender";
    if (sender) return writeAtomically(file, *sender, observer_);
    removeEntry(file);
    // Removing a record that was not there counts as success; what matters is that none is left.
    return !entryExists(file);
}

std::optional<fs::path> SendOutboxStore::payloadURL(const SendDraft& draft) const {
    if (!isPlainComponent(draft.operationID)) return std::nullopt;
    return itemsFolder() / draft.operationID / "payload";
}

void SendOutboxStore::remove(std::string_view operationID) const {
    if (!isPlainComponent(operationID)) return;
    removeEntry(itemsFolder() / std::string(operationID));
}

void SendOutboxStore::removeAll() const {
    removeEntry(itemsFolder());
    // An age limit of 0 takes in the leftovers modified up to this moment. The destination record
    // is kept.
    clearStaging(0, Date::now());
}

void SendOutboxStore::clearStaging(double olderThan, Date now) const {
    for (const std::string& name : entryNames(directory_)) {
        if (startsWith(name, stagingPrefix) || startsWith(name, incomingPrefix) || startsWith(name, temporaryPrefix)) {
            removeIfOld(directory_ / name, olderThan, now);
        }
    }
    // Temporary files of record writes that an ended process left in an item.
    for (const std::string& item : entryNames(itemsFolder())) {
        // Only folders can be items; a stray file here is left alone.
        if (!isFolder(itemsFolder() / item)) continue;
        for (const std::string& name : entryNames(itemsFolder() / item)) {
            if (startsWith(name, temporaryPrefix)) removeIfOld(itemsFolder() / item / name, olderThan, now);
        }
    }
}

std::expected<fs::path, SendOutboxFailure> SendOutboxStore::scratchFile() const {
    if (!prepareFolder(directory_)) return std::unexpected(SendOutboxFailure::unwritable);
    // The file belongs in the outbox folder so that `save` can later move it by renaming, and the
    // prefix lets `clearStaging` find it if it is abandoned.
    return directory_ / (std::string(incomingPrefix) + randomUUID());
}

}  // namespace velmora
