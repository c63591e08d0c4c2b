/*
 * Answers keychain calls from two maps, one for plain items and one for synchronised ones, behind
 * a single mutex. Each keychain operation takes the lock, appends itself to the call log, lets a
 * queued status answer in its place, and otherwise works on the maps. A call that was made to fail
 * therefore still shows in calls and operations, while setup through plant and failNext leaves no
 * entry.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraDomain/keyring/KeychainClient.h"

namespace velmora {

// A keychain in memory that records every call ("copy", "add", "update",
// "remove" with the locator, "unlock" with an empty one) and can be told to
// answer a call with a status instead of doing it. Items are keyed by service
// and account; a synchronised item can be planted to show which calls see it.
class RecordingKeychainClient final : public KeychainClient {
public:
    struct Call {
        std::string operation;
        KeychainItemLocator locator;
        std::string data;  // for add and update
        bool operator==(const Call&) const = default;
    };

    // The next call of this operation answers this status and changes nothing.
    void failNext(const std::string& operation, std::int32_t status) {
        std::lock_guard lock(mutex_);
        // Statuses queue up per operation name, so two entries for "add" answer the next two adds
        // in the order they were given.
        forced_[operation].push_back(status);
    }
    // Replaces an item already held under the same key in the chosen map, with no duplicate check.
    void plant(const std::string& service, const std::string& account, std::string data, bool synchronised = false) {
        std::lock_guard lock(mutex_);
        (synchronised ? synchronised_ : items_)[{service, account}] = std::move(data);
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> operations() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& call : calls_) names.push_back(call.operation);
        return names;
    }
    std::size_t itemCount() const {
        std::lock_guard lock(mutex_);
        // A key present in both maps counts twice.
        return items_.size() + synchronised_.size();
    }

    KeychainCopyResult copy(const KeychainItemLocator& locator) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({"copy", locator, {}});
        if (auto status = forced("copy")) return KeychainCopyResult::status(*status);
        if (auto found = visible(locator)) return KeychainCopyResult::data(*found);
        return KeychainCopyResult::status(KeychainStatus::itemNotFound);
    }
    std::int32_t add(const KeychainItemLocator& locator, const std::string& data) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({"add", locator, data});
        if (auto status = forced("add")) return *status;
        // The locator decides what counts as a duplicate: with `any`, a synchronised item under
        // the key blocks the add; otherwise a plain item is stored beside it.
        if (visible(locator)) return KeychainStatus::duplicateItem;
        items_[key(locator)] = data;
        return KeychainStatus::success;
    }
    std::int32_t update(const KeychainItemLocator& locator, const std::string& data) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({"update", locator, data});
        if (auto status = forced("update")) return *status;
        // Looks at plain items alone, so a key held just as a synchronised item answers
        // itemNotFound, even where copy with `any` would find it.
        auto found = items_.find(key(locator));
        if (found == items_.end()) return KeychainStatus::itemNotFound;
        found->second = data;
        return KeychainStatus::success;
    }
    std::int32_t remove(const KeychainItemLocator& locator) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({"remove", locator, {}});
        if (auto status = forced("remove")) return *status;
        std::size_t erased = items_.erase(key(locator));
        // With `any`, one call can erase an item from each map, making erased 2, and still answers
        // a single success.
        if (locator.synchronizable == KeychainSynchronizableMatch::any) erased += synchronised_.erase(key(locator));
        return erased > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }
    std::int32_t unlock() override {
        std::lock_guard lock(mutex_);
        calls_.push_back({"unlock", KeychainItemLocator({}, {}, KeychainSynchronizableMatch::any), {}});
        if (auto status = forced("unlock")) return *status;
        return KeychainStatus::success;
    }

private:
    using Key = std::pair<std::string, std::string>;
    static Key key(const KeychainItemLocator& locator) { return {locator.service, locator.account}; }

    // Takes the oldest status off the queue, so each is used once. The caller already holds
    // mutex_, which is not recursive, so locking here would deadlock.
    std::optional<std::int32_t> forced(const std::string& operation) {
        auto& queue = forced_[operation];
        if (queue.empty()) return std::nullopt;
        std::int32_t status = queue.front();
        queue.pop_front();
        return status;
    }
    std::optional<std::string> visible(const KeychainItemLocator& locator) const {
        // A plain item hides a synchronised one with the same key, whatever the locator asks for.
        if (auto found = items_.find(key(locator)); found != items_.end()) return found->second;
        if (locator.synchronizable == KeychainSynchronizableMatch::any)
            if (auto found = synchronised_.find(key(locator)); found != synchronised_.end()) return found->second;
        return std::nullopt;
    }

    mutable std::mutex mutex_;
    std::map<Key, std::string> items_;
    std::map<Key, std::string> synchronised_;
    std::map<std::string, std::deque<std::int32_t>> forced_;
    std::vector<Call> calls_;
};

}  // namespace velmora
