/*
 * Parks each caller of send on a condition variable until releaseAll sets a flag or the caller's
 * stop token fires, and reports the computer as unreachable in both cases. The flag is never
 * cleared, so a send that starts after the release returns at once.
 */
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>

#include "VelmoraDomain/send/ComputerSending.h"

namespace velmora {

// Sends wait until released (then the computer did not answer) or stopped:
// until then the outbox items stay waiting.
class HeldSender final : public ComputerSending {
public:
    std::optional<SendDestination> destination(const WebOrigin&, std::stop_token) const override {
        return std::nullopt;
    }
    SendStatus send(const SendDraft&, const std::filesystem::path&, const WebOrigin&,
                    std::stop_token stop) const override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [&] { return released_; });
        return SendStatus::failed(SendFailure::unreachable());
    }
    WithdrawOutcome withdraw(const SendDraft&, const WebOrigin&, std::stop_token) const override {
        return WithdrawOutcome::done;
    }

    void releaseAll() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    // The _any variant is needed because plain condition_variable has no wait that takes a stop
    // token.
    mutable std::condition_variable_any changed_;
    bool released_ = false;
};

}  // namespace velmora
