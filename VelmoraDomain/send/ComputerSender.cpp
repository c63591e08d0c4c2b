/*
 * Sends one payload to a computer as a series of passes, each of which gets device access, asks
 * for an upload slot, streams the file when the answer calls for it, and follows the import with
 * state requests. A step yields either a final status or nothing, and nothing means another pass
 * from the access step. The passes of one send share a repeat budget, the token to replace, the
 * last known thing ID and a progress flag, which decides whether lost contact reads as importing
 * or as unreachable. Asking a computer for its upload limit and withdrawing a send are separate
 * single calls.
 */
#include "VelmoraDomain/send/ComputerSender.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "VelmoraDomain/session/OwnerDeviceClient.h"
#include "VelmoraDomain/send/PayloadFile.h"
#include "VelmoraDomain/send/UploadCalls.h"

namespace velmora {
namespace {

const std::string thingExistsCode = "thing-exists";
const std::string couldNotAddText = "It could not add this file";
const std::string stoppedEarlyText = "It stopped before it finished";

SendStatus failed(SendFailure failure) { return SendStatus::failed(std::move(failure)); }

// Which request a refusal answered; each has its own column of rules.
enum class Request { slot, upload, state };

}  // namespace

// The working state of one send; nothing of it outlives the call.
class ComputerSender::Run {
public:
    Run(const ComputerSender& sender, const SendDraft& draft, const std::filesystem::path& payload,
        const WebOrigin& to, std::stop_token stop)
        : sender_(sender),
          draft_(draft),
          payload_(payload),
          to_(to),
          client_(to, sender.control_, sender.transport_),
          stop_(std::move(stop)) {}

    // Ends because a pass returns nothing only through repeatOr(), which uses up one repeat each
    // time.
    SendStatus result() {
        while (true) {
            if (auto status = pass()) return *status;
        }
    }

private:
    // One pass from the device-access step; nothing when the send repeats.
    std::optional<SendStatus> pass() {
        // Checked at the head of every pass, so a stop during the busy pause ends the send before
        // another request goes out.
        if (stop_.stop_requested()) return lostContact();
        if (!sender_.access_) return failed(SendFailure::signedOut());
        // Empty on the first pass; after an unauthorized answer it holds the refused token, so the
        // provider knows which one no longer works.
        const DeviceAccess access = sender_.access_->deviceAccess(tokenToReplace_);
        switch (access.kind()) {
            case DeviceAccess::Case::signedOut: return failed(SendFailure::signedOut());
            case DeviceAccess::Case::unreachable: return lostContact();
            case DeviceAccess::Case::keyringFailed: return failed(SendFailure::keyringFailed());
            case DeviceAccess::Case::available: break;
        }
        // Device access may belong to another computer than the one this send is for, and its
        // token must not go there.
        if (access.computer() != to_) return failed(SendFailure::otherComputer());
        const std::string& token = access.accessToken();

        auto answer = prepareUpload(client_, draft_, token, stop_);
        if (!answer) return refused(answer.error(), Request::slot, token);
        if (answer->thingID) knownThingID_ = answer->thingID;
        // Bytes are sent only for a pending answer that brings a slot. Any other answer, such as
        // one for an operation already importing, goes straight to followUp().
        if (answer->state == UploadAnswer::State::pending && answer->slot) {
            auto uploaded = upload(*answer->slot, token);
            // The error is itself optional: a status ends the send, while an empty one becomes
            // this pass's empty result and starts the next pass.
            if (!uploaded) return std::move(uploaded.error());
            return followUp(std::move(*uploaded), token);
        }
        return followUp(std::move(*answer), token);
    }

    // Step 4: the bytes to the slot. Its error is the send's outcome, or
    // nothing when the send repeats.
    std::expected<UploadAnswer, std::optional<SendStatus>> upload(const UploadSlot& slot, const std::string& token) {
        if (const auto& outbox = sender_.outbox_) {
            const auto recorded = outbox->sender(draft_.operationID);
            // An operation already recorded with one phone identity is not uploaded under a
            // different one; it ends as unconfirmed.
            if (recorded && *recorded != slot.phone) return std::unexpected(failed(SendFailure::unconfirmed()));
            // Recorded before any byte leaves. If the record cannot be written, the send ends as
            // saved and nothing is uploaded.
            if (!outbox->setSender(slot.phone, draft_.operationID)) return std::unexpected(SendStatus::saved());
        }
        // Opened once: the descriptor measured here is the one streamed.
        auto file = PayloadFile::open(payload_);
        // The size must match the draft exactly: a draft of 1000 bytes with a file of 999 ends as
        // damaged without an upload.
        if (!file || file->sizeBytes() != draft_.sizeBytes) return std::unexpected(failed(SendFailure::damaged()));
        auto answer = sendUpload(client_, slot, *file, draft_.sizeBytes, *sender_.transport_, stop_);
        if (!answer) return std::unexpected(refused(answer.error(), Request::upload, token));
        if (answer->thingID) knownThingID_ = answer->thingID;
        return std::move(*answer);
    }

    // Step 5: follows the first answer with state requests.
    std::optional<SendStatus> followUp(UploadAnswer answer, const std::string& token) {
        // Zero patience means no state requests at all, so the send reports importing at once.
        if (sender_.patience_ == 0) return SendStatus::importing();
        std::optional<std::string> thingID = knownThingID_;
        bool fromStateRequest = false;
        int stateRequests = 0;
        while (true) {
            switch (answer.state) {
                case UploadAnswer::State::pending:
                    // Pending as the first answer means the import has not begun, so progress is
                    // cleared and running out of repeats reads as unreachable. Pending from a
                    // state request comes after an answer that was past pending, so there the same
                    // end reads as importing.
                    if (!fromStateRequest) {
                        progress_ = false;
                        return repeatOr(failed(SendFailure::unreachable()));
                    }
                    progress_ = true;
                    return repeatOr(SendStatus::importing());
                case UploadAnswer::State::succeeded:
                    if (answer.thing) return SendStatus::received(std::move(*answer.thing));
                    // Without a thing in the answer, the ID gathered from earlier answers stands
                    // in, or an empty one if none was given.
                    return SendStatus::received(SentThing{thingID.value_or(""), std::nullopt});
                case UploadAnswer::State::failed:
                    if (answer.failureCode == thingExistsCode)
                        return failed(SendFailure::alreadyThere(thingID.value_or("")));
                    // An empty message counts as no message, so the person always gets some text.
                    return failed(SendFailure::notImported(
                        answer.failureMessage && !answer.failureMessage->empty() ? *answer.failureMessage
                                                                                 : couldNotAddText));
                case UploadAnswer::State::cancelled:
                    return failed(SendFailure::notImported(stoppedEarlyText));
                case UploadAnswer::State::receiving:
                case UploadAnswer::State::received:
                case UploadAnswer::State::importing:
                    break;
            }
            sender_.pause_(statePause, stop_);
            // A stop here is contact lost after the computer had the item.
            if (stop_.stop_requested()) return SendStatus::importing();
            auto next = uploadState(client_, draft_.operationID, token, stop_);
            if (!next) return refused(next.error(), Request::state, token);
            ++stateRequests;
            if (next->thingID) thingID = next->thingID;
            if (stateRequests >= sender_.patience_) return SendStatus::importing();
            answer = std::move(*next);
            fromStateRequest = true;
        }
    }

    // The refusal rules, by the request that was refused.
    std::optional<SendStatus> refused(const UploadRefusal& refusal, Request request, const std::string& token) {
        switch (refusal.kind()) {
            case UploadRefusal::Case::unauthorized:
                // A token is replaced once per send; a second unauthorized answer ends it as
                // signed out.
                if (tokenToReplace_) return failed(SendFailure::signedOut());
                tokenToReplace_ = token;
                if (request == Request::state) progress_ = true;
                return repeatOr(lostContact());
            case UploadRefusal::Case::unsupported:
                return failed(SendFailure::unsupported());
            case UploadRefusal::Case::busy:
                if (request == Request::state) progress_ = true;
                // Tested before the pause, so that a send with no repeat left does not wait for
                // nothing.
                if (repeatsUsed_ >= repeatLimit) return failed(SendFailure::busy());
                sender_.pause_(busyPause, stop_);
                return repeatOr(failed(SendFailure::busy()));
            case UploadRefusal::Case::missing:
                if (request == Request::state) progress_ = true;
                return repeatOr(lostContact());
            case UploadRefusal::Case::integrity:
                return failed(SendFailure::damaged());
            case UploadRefusal::Case::unreachable:
                // Without a slot nothing new was sent, so the send ends with whatever progress
                // says. After a state request the computer already has the item, so it reads as
                // importing. A broken upload is worth another pass.
                if (request == Request::slot) return lostContact();
                if (request == Request::state) return SendStatus::importing();
                return repeatOr(lostContact());
            case UploadRefusal::Case::refused:
                return failed(SendFailure::refused(refusal.text()));
        }
        return lostContact();
    }

    // Nothing when a repeat is left (and now used), else `noneLeft`.
    std::optional<SendStatus> repeatOr(SendStatus noneLeft) {
        if (repeatsUsed_ >= repeatLimit) return noneLeft;
        ++repeatsUsed_;
        return std::nullopt;
    }

    SendStatus lostContact() const {
        return progress_ ? SendStatus::importing() : failed(SendFailure::unreachable());
    }

    // The references are borrowed from the caller of send(), which runs the whole send before
    // returning.
    const ComputerSender& sender_;
    const SendDraft& draft_;
    const std::filesystem::path& payload_;
    const WebOrigin& to_;
    const OwnerDeviceClient client_;
    const std::stop_token stop_;

    int repeatsUsed_ = 0;
    std::optional<std::string> tokenToReplace_;
    std::optional<std::string> knownThingID_;
    bool progress_ = false;
};

// Negative patience is clamped, so -3 acts as 0, and an empty pause is replaced by the sleeping
// one so that passes can call it unchecked.
ComputerSender::ComputerSender(std::shared_ptr<DeviceAccessProviding> access, WebOrigin control,
                               std::shared_ptr<FileUploadTransport> transport, std::optional<SendOutboxStore> outbox,
                               int patience, SenderPause pause)
    : access_(std::move(access)),
      control_(std::move(control)),
      transport_(std::move(transport)),
      outbox_(std::move(outbox)),
      pause_(std::move(pause)),
      patience_(std::max(patience, 0)) {
    if (!pause_) pause_ = sleepingPause();
}

SenderPause ComputerSender::sleepingPause() {
    return [](std::chrono::milliseconds duration, std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wakeUp;
        std::unique_lock lock(mutex);
        // The predicate is never true, so a spurious wake-up goes back to waiting and only the
        // full duration or a stop ends the pause.
        wakeUp.wait_for(lock, stop, duration, [] { return false; });
    };
}

std::optional<SendDestination> ComputerSender::destination(const WebOrigin& computer, std::stop_token stop) const {
    const OwnerDeviceClient client(computer, control_, transport_);
    auto limit = uploadLimit(client, std::move(stop));
    if (limit && *limit) return SendDestination::make(computer, true, **limit);
    // Both an answer without a limit and an unsupported call give a destination marked false with
    // the standard maximum. Other failures say nothing about the computer, so no destination is
    // returned.
    if (limit || limit.error() == OwnerDeviceFailure::unsupported)
        return SendDestination::make(computer, false, SendDestination::standardMaxBytes);
    return std::nullopt;
}

SendStatus ComputerSender::send(const SendDraft& draft, const std::filesystem::path& payload, const WebOrigin& to,
                                std::stop_token stop) const {
    if (draft.destination != to.text()) return failed(SendFailure::otherComputer());
    // Run dereferences the transport without a check, so it must be present before one is created.
    if (!transport_) return failed(SendFailure::unreachable());
    return Run(*this, draft, payload, to, std::move(stop)).result();
}

// Cancelling is best effort: the answer to the cancel request is dropped, and a missing sign-in or
// one for another computer also counts as done. Only a keyring failure is reported apart.
WithdrawOutcome ComputerSender::withdraw(const SendDraft& draft, const WebOrigin& from, std::stop_token stop) const {
    if (!access_ || !transport_) return WithdrawOutcome::done;
    const DeviceAccess access = access_->deviceAccess(std::nullopt);
    if (access.kind() == DeviceAccess::Case::keyringFailed) return WithdrawOutcome::keyringFailed;
    if (access.kind() != DeviceAccess::Case::available || access.computer() != from) return WithdrawOutcome::done;
    const OwnerDeviceClient client(from, control_, transport_);
    (void)cancelUpload(client, draft.operationID, access.accessToken(), std::move(stop));
    return WithdrawOutcome::done;
}

}  // namespace velmora
