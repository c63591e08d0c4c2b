#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "VelmoraDomain/send/ComputerSending.h"
#include "VelmoraDomain/session/DeviceAccessProviding.h"
#include "VelmoraDomain/send/FileUploadTransport.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/base/WebOrigin.h"

namespace velmora {

// How the sender waits: returns after the duration, or at once when the stop
// token is triggered. Called from the sending thread.
using SenderPause = std::function<void(std::chrono::milliseconds, std::stop_token)>;

// Sends outbox items through upload slots with access tokens from the owner
// session, and follows each upload until the computer has taken it in (or
// patience runs out). An immutable value: its calls may run from any thread
// at once and share only the objects it was given.
//
// A send repeats from the device-access step at most `repeatLimit` times and
// replaces a refused access token at most once. A triggered stop token ends a
// send at its next pause or transfer as if contact had been lost there: no
// further request is made.
class ComputerSender final : public ComputerSending {
public:
    static constexpr int repeatLimit = 3;
    static constexpr std::chrono::milliseconds statePause{1000};  // before each state request
    static constexpr std::chrono::milliseconds busyPause{2000};   // before a repeat after a busy answer
    // The patience the application uses: state requests in one follow-up.
    static constexpr int standardPatience = 60;

    // `outbox` absent: no sender is recorded or checked. A negative
    // `patience` counts as 0 (no follow-up at all).
    ComputerSender(std::shared_ptr<DeviceAccessProviding> access, WebOrigin control,
                   std::shared_ptr<FileUploadTransport> transport, std::optional<SendOutboxStore> outbox,
                   int patience, SenderPause pause);

    // Sleeps on the steady clock, waking early when stopped.
    static SenderPause sleepingPause();

    std::optional<SendDestination> destination(const WebOrigin& computer, std::stop_token stop) const override;
    SendStatus send(const SendDraft& draft, const std::filesystem::path& payload, const WebOrigin& to,
                    std::stop_token stop) const override;
    WithdrawOutcome withdraw(const SendDraft& draft, const WebOrigin& from, std::stop_token stop) const override;

    const WebOrigin& control() const { return control_; }
    const std::optional<SendOutboxStore>& outbox() const { return outbox_; }
    int patience() const { return patience_; }

private:
    class Run;

    std::shared_ptr<DeviceAccessProviding> access_;
    WebOrigin control_;
    std::shared_ptr<FileUploadTransport> transport_;
    std::optional<SendOutboxStore> outbox_;
    SenderPause pause_;
    int patience_;
};

}  // namespace velmora
