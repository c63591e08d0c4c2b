#include "VelmoraApp/models/SendOutboxModel.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraDomain/send/SendDestination.h"

namespace velmora {

namespace {

// The share tool's scratch files that are this old are abandoned.
constexpr double stagingLeftoverAge = 3600;

std::set<std::string> inserting(std::set<std::string> ids, const std::string& id) {
    ids.insert(id);
    return ids;
}

}  // namespace

SendOutboxModel::SendOutboxModel(std::optional<SendEnvironment> send, Clock clock)
    : send_(std::move(send)), clock_(std::move(clock)) {}

SendOutboxModel::~SendOutboxModel() {
    if (*run_) {
        run_->value().request_stop();
    }
}

void SendOutboxModel::attach(const Computer& computer) {
    computer_.set(computer);
    if (!send_) {
        return;
    }
    const auto& store = send_->store;
    store.clearStaging(stagingLeftoverAge, clock_());

    // Items turned away because this device had been signed out go again.
    for (const auto& item : store.items()) {
        if (item.status == SendStatus::failed(SendFailure::signedOut()) ||
            item.status == SendStatus::failed(SendFailure::keyringFailed())) {
            store.setStatus(SendStatus::saved(), item.id());
        }
    }

    // Until the computer answers, the share tool may stage up to the
    // standard limit for it; what this computer answered earlier stays.
    const auto provisional = SendDestination::make(computer.origin, true, SendDestination::standardMaxBytes);
    const auto stored = store.destination();
    if (!stored || stored->origin != provisional.origin) {
        store.setDestination(provisional);
    }

    startDestinationTask(computer);
    refresh();
}

void SendOutboxModel::detach(bool clear) {
    computer_.set(std::nullopt);
    // The run keeps its place until its send in flight has come back.
    if (*run_) {
        run_->value().request_stop();
    }
    if (send_) {
        // Without a destination the share tool turns shares away.
        send_->store.setDestination(std::nullopt);
        if (clear) {
            send_->store.removeAll();
        }
    }
    announced_.set({});
    isPresented_.set(false);
    reload();
}

void SendOutboxModel::refresh() {
    if (!*computer_) {
        return;
    }
    tried_.set({});
    reload();
    start();
}

void SendOutboxModel::reload() {
    items_.set(send_ ? send_->store.items() : std::vector<SendItem>{});
    if (!*computer_) {
        // Nothing is announced while detached: these items open the sheet
        // after the next attach.
        return;
    }
    auto announced = *announced_;
    bool fresh = false;
    for (const auto& item : *items_) {
        fresh = announced.insert(item.id()).second || fresh;
    }
    if (fresh) {
        announced_.set(std::move(announced));
        isPresented_.set(true);
    }
}

void SendOutboxModel::start() {
    if (!send_ || !*computer_) {
        return;
    }
    if (*run_) {
        runAgain_.set(true);
        return;
    }
    std::stop_source stop;
    run_.set(stop);
    // The run begins on a later turn of the loop, as a task would: a
    // detach in the same turn stops it before anything is picked.
    postToMainLoop([this, watch = lifetime_.watch(), stop, computer = **computer_]() {
        if (watch.alive()) {
            runStep(stop, computer);
        }
    });
}

void SendOutboxModel::runStep(std::stop_source stop, Computer computer) {
    if (stop.stop_requested()) {
        endRun(stop, true);
        return;
    }
    // Each pick reads the store afresh, so items the share tool adds during
    // a run go with it; `tried` keeps items whose sends keep ending in a
    // waiting status from going round again.
    const auto snapshot = send_->store.items();
    const auto picked = std::find_if(snapshot.begin(), snapshot.end(), [this](const SendItem& item) {
        return item.isWaitingToSend() && !tried_->contains(item.id());
    });
    if (picked == snapshot.end()) {
        endRun(stop, true);
        return;
    }
    const SendItem item = *picked;
    tried_.set(inserting(*tried_, item.id()));
    sendingID_.set(item.id());
    reload();

    // A draft whose id is not a plain name has no payload path; the sender
    // then finds no file and says so in the status.
    auto payload = send_->store.payloadURL(item.draft).value_or(std::filesystem::path());
    MainLoopTask::start(
        lifetime_.watch(), stop,
        [sender = send_->sender, draft = item.draft, payload = std::move(payload),
         origin = computer.origin](std::stop_token token) {
            return sender->send(draft, payload, origin, std::move(token));
        },
        [this, stop, computer, id = item.id()](SendStatus status) mutable {
            sendFinished(std::move(stop), std::move(computer), std::move(id), std::move(status));
        });
}

void SendOutboxModel::sendFinished(std::stop_source stop, Computer computer, std::string id, SendStatus status) {
    sendingID_.set(std::nullopt);
    if (stop.stop_requested()) {
        // Detached meanwhile: what the cancelled send says is not recorded.
        endRun(stop, true);
        return;
    }
    send_->store.setStatus(status, id);
    reload();
    const bool keyringFailed = status == SendStatus::failed(SendFailure::keyringFailed());
    if (keyringFailed || status == SendStatus::failed(SendFailure::signedOut())) {
        // The rest of the outbox waits for the next sign-in; a start() asked
        // for meanwhile must not send to a computer that turned us away.
        if (keyringFailed) {
            onKeyringFailed();
        } else {
            onSignedOut();
        }
        runAgain_.set(false);
        endRun(stop, false);
        return;
    }
    if (stop.stop_requested()) {
        endRun(stop, true);
        return;
    }
    runStep(std::move(stop), std::move(computer));
}

void SendOutboxModel::endRun(const std::stop_source& stop, bool restartAllowed) {
    if (*run_ == stop) {
        run_.set(std::nullopt);
    }
    if (restartAllowed && *runAgain_ && !stop.stop_requested()) {
        runAgain_.set(false);
        start();
    }
}

void SendOutboxModel::startDestinationTask(const Computer& computer) {
    // Never cancelled: an answer for a computer no longer attached is
    // dropped on arrival.
    MainLoopTask::start(
        lifetime_.watch(),
        [sender = send_->sender, origin = computer.origin](std::stop_token token) {
            return sender->destination(origin, std::move(token));
        },
        [this, computer](std::optional<SendDestination> destination) {
            if (destination && *computer_ == computer) {
                send_->store.setDestination(destination);
            }
        });
}

void SendOutboxModel::startWithdrawTask(const SendDraft& draft, const Computer& computer) {
    MainLoopTask::start(
        lifetime_.watch(),
        [sender = send_->sender, draft, origin = computer.origin](std::stop_token token) {
            return sender->withdraw(draft, origin, std::move(token));
        },
        [this](WithdrawOutcome outcome) {
            if (outcome == WithdrawOutcome::keyringFailed) {
                onKeyringFailed();
            }
        });
}

void SendOutboxModel::retry(const std::string& id) {
    auto tried = *tried_;
    tried.erase(id);
    tried_.set(std::move(tried));
    if (send_) {
        const auto& loaded = *items_;
        const auto found = std::find_if(loaded.begin(), loaded.end(), [&](const SendItem& item) { return item.id() == id; });
        if (found != loaded.end() && found->status == SendStatus::failed(SendFailure::unconfirmed())) {
            // Another sender held the upload slot; the next send claims it afresh.
            send_->store.setSender(std::nullopt, id);
        }
        send_->store.setStatus(SendStatus::saved(), id);
    }
    reload();
    start();
}

void SendOutboxModel::remove(const std::string& id) {
    if (!send_) {
        return;
    }
    const auto& loaded = *items_;
    const auto found = std::find_if(loaded.begin(), loaded.end(), [&](const SendItem& item) { return item.id() == id; });
    if (found == loaded.end() || *sendingID_ == id) {
        return;
    }
    const SendItem item = *found;
    send_->store.remove(id);
    reload();
    // A saved item never reached the computer: nothing to withdraw there.
    if (*computer_ && item.status != SendStatus::saved()) {
        startWithdrawTask(item.draft, **computer_);
    }
}

void SendOutboxModel::close() {
    if (send_) {
        for (const auto& item : *items_) {
            if (item.isReceived()) {
                send_->store.remove(item.id());
            }
        }
    }
    isPresented_.set(false);
    reload();
}

int SendOutboxModel::waitingCount() const {
    return static_cast<int>(std::count_if(items_->begin(), items_->end(),
                                          [](const SendItem& item) { return !item.isReceived(); }));
}

}  // namespace velmora
