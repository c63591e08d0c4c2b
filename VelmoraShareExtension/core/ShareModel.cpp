/*
 * Takes one share from reading to its end. `load` checks the outbox and the destination, then has
 * a worker stage the item; the result returns through `Handoff` and a posted job to `deliver`,
 * which makes the phase `ready` or `unavailable`, and `send` saves it. Deleting a staged file
 * takes both the payload and the staging, so the model keeps the two until the item is saved or
 * dropped. `close` and the destructor may come while the worker still runs, so both request a stop
 * first and then collect what it had already handed over.
 */
#include "VelmoraShareExtension/core/ShareModel.h"

#include <mutex>
#include <utility>

#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/base/ByteCountText.h"

namespace velmora {

// The worker's result on its way to the main thread. It is in exactly one
// place at a time: the worker's hands, `delivered`, or the model's payload.
// Whoever finds the share closed deletes the staged file.
struct ShareModel::Handoff {
    // Guards `delivered` alone. The worker and the posted job share ownership of this struct, so
    // it may outlive the model.
    std::mutex mutex;
    std::optional<std::expected<StagedPayload, SendStagingFailure>> delivered;
    ShareModel* model = nullptr;  // read and cleared on the main thread only
};

std::string ShareModel::outboxUnwritableMessage(const std::filesystem::path& folder) {
    return "Velmora cannot write to its outbox folder, " + folder.string() +
           ". Make it a folder you can write to, not a link to one, then share this again.";
}

ShareModel::ShareModel(std::optional<std::string> appGroup, PostToMain postToMain, Clock clock,
                       SendStepObserver stepObserver)
    : appGroup_(std::move(appGroup)),
      postToMain_(std::move(postToMain)),
      clock_(std::move(clock)),
      stepObserver_(std::move(stepObserver)),
      handoff_(std::make_shared<Handoff>()) {
    handoff_->model = this;
}

ShareModel::~ShareModel() {
    // A job already posted can still run after the model is gone; it finds null here and does
    // nothing.
    handoff_->model = nullptr;
    // The worker deletes what it finishes from now on; waiting for it keeps
    // a copy still running from outliving the program and leaving its file.
    worker_.request_stop();
    // The staging call is not given the stop token, so this waits for it to return. Afterwards
    // nothing more can be handed over, and the next line sees the last result.
    if (worker_.joinable()) worker_.join();
    dropUndelivered();
    if (payload_.get() && staging_.get()) staging_.get()->discard(*payload_.get());
}

void ShareModel::load(std::vector<SharedItemProvider> providers, std::optional<std::string> title) {
    if (loadStarted_ || closed_ || phase_->kind() != Phase::Case::reading) return;
    // Set before the checks, so a load that ends in `unavailable` is not tried again either.
    loadStarted_ = true;

    std::optional<SendOutboxStore> store = SendOutboxStore::forAppGroup(appGroup_);
    if (!store) {
        const std::optional<std::filesystem::path> folder = SendOutboxStore::outboxFolder(appGroup_);
        // A known folder without a store is named in the message; without a folder there is only
        // the general sentence.
        phase_.set(Phase::unavailable(folder ? outboxUnwritableMessage(*folder) : cannotTakeSharedItemsMessage));
        return;
    }
    if (stepObserver_) store = store->observingSteps(stepObserver_);
    const std::optional<SendDestination> destination = store->destination();
    if (!destination) {
        phase_.set(Phase::unavailable(signInFirstMessage));
        return;
    }
    const std::string hostname = destination->hostname();
    if (!destination->receivesFiles) {
        phase_.set(Phase::unavailable(hostname + takesNoFilesSuffix));
        return;
    }

    SendStaging staging(*store, *destination);
    // Must be set before the worker starts: `dropUndelivered` can delete a result only through it.
    staging_.set(staging);
    // The worker gets copies and never `this`, so it does not touch the model's members from its
    // own thread.
    worker_ = std::jthread([handoff = handoff_, post = postToMain_, staging, providers = std::move(providers),
                            title = std::move(title), hostname](std::stop_token stop) {
        auto result = staging.payloadFrom(providers, title);
        {
            std::lock_guard lock(handoff->mutex);
            // Checked under the lock that also covers the handover. If `close` asks for the stop
            // before this check, the worker deletes its result; if after, the result is in
            // `delivered` by the time `dropUndelivered` gets the lock. Either way one side deletes
            // it.
            if (stop.stop_requested()) {
                if (result) staging.discard(*result);
                return;
            }
            handoff->delivered = std::move(result);
        }
        post([handoff, hostname] {
            std::optional<std::expected<StagedPayload, SendStagingFailure>> delivered;
            {
                // The lock ends with this block, before `deliver` changes the phase. An observer
                // that then calls `close` locks the same mutex, which would deadlock if it were
                // still held.
                std::lock_guard lock(handoff->mutex);
                delivered.swap(handoff->delivered);
            }
            // Taken already by close() or the destructor, which deleted it.
            if (!delivered || handoff->model == nullptr) return;
            handoff->model->deliver(std::move(*delivered), hostname);
        });
    });
}

void ShareModel::deliver(std::expected<StagedPayload, SendStagingFailure> result, const std::string& hostname) {
    if (!result) {
        phase_.set(Phase::unavailable(message(result.error())));
        return;
    }
    const std::string size = byteCountText(result->sizeBytes);
    const std::string filename = result->filename;
    // Set before the phase, so that a `send` made in response to `ready` finds the payload. Name
    // and size were read above because this moves the result away.
    payload_.set(std::move(*result));
    phase_.set(Phase::ready(filename, size, hostname));
}

void ShareModel::send() {
    if (closed_ || phase_->kind() != Phase::Case::ready) return;
    const std::string hostname = phase_->hostname();
    if (!staging_.get() || !payload_.get()) return;
    const SendStaging staging = *staging_.get();
    const StagedPayload payload = *payload_.get();

    const auto saved = staging.save(payload, clock_());
    if (saved) {
        // From here the item belongs to the outbox. Clearing the payload keeps `close` and the
        // destructor from discarding it.
        payload_.set(std::nullopt);
        phase_.set(Phase::saved(hostname));
        return;
    }
    // A failed save is final: the staged file goes, and `send` does nothing once the phase has
    // left `ready`.
    staging.discard(payload);
    payload_.set(std::nullopt);
    phase_.set(Phase::unavailable(message(saved.error())));
}

void ShareModel::close() {
    closed_ = true;
    // Only asks and does not wait, so the window can close during a long copy; the destructor does
    // the waiting.
    worker_.request_stop();
    dropUndelivered();
    if (payload_.get() && staging_.get()) staging_.get()->discard(*payload_.get());
    payload_.set(std::nullopt);
    // The phase is not changed by closing, so this reports true only after a successful `send`.
    finish_(phase_->kind() == Phase::Case::saved);
}

void ShareModel::dropUndelivered() {
    std::optional<std::expected<StagedPayload, SendStagingFailure>> delivered;
    {
        std::lock_guard lock(handoff_->mutex);
        delivered.swap(handoff_->delivered);
    }
    // A delivered failure has no payload, so there is nothing to delete. The lock is already
    // released while the file is discarded.
    if (delivered && *delivered && staging_.get()) staging_.get()->discard(**delivered);
}

std::string ShareModel::message(const SendStagingFailure& failure) {
    switch (failure.kind()) {
        case SendStagingFailure::Case::tooLarge:
            // The limit comes from the failure itself, whereas the count for `full` below is the
            // store's fixed capacity.
            return "This is larger than " + byteCountText(failure.maxBytes()) +
                   ", the most your computer takes at once.";
        case SendStagingFailure::Case::nothingToSend:
            return "Velmora sends one file, photo, link or piece of text at a time.";
        case SendStagingFailure::Case::empty:
            return "There is nothing in this item to send.";
        case SendStagingFailure::Case::unreadable:
            return "Velmora could not read this item.";
        case SendStagingFailure::Case::full:
            return std::to_string(SendOutboxStore::capacity) +
                   " items are already waiting on this device. Open Velmora to send them first.";
        case SendStagingFailure::Case::unwritable:
            return "Velmora could not save this on your device.";
    }
    return "Velmora could not save this on your device.";
}

}  // namespace velmora
