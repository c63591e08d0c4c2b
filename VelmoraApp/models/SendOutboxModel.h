#pragma once

#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/runtime/ObservableProperty.h"
#include "VelmoraApp/models/SendEnvironment.h"
#include "VelmoraDomain/session/Computer.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/send/SendItem.h"

namespace velmora {

// The application's side of the outbox: loads what the share tool staged,
// sends waiting items one at a time to the signed-in computer, writes every
// outcome back, keeps the destination that the share tool reads up to date
// and decides when the outbox sheet opens.
//
// Main thread only; every call returns at once. Outbox store calls are plain
// file work made here; sends, destination questions and withdrawals run on
// worker threads (MainLoopTask) and come back on the main loop. One instance
// lives for the whole process.
class SendOutboxModel {
public:
    // `send` absent: the model never touches the outbox nor calls a
    // computer. `clock` dates the removal of the share tool's leftovers.
    explicit SendOutboxModel(std::optional<SendEnvironment> send, Clock clock = Date::now);
    SendOutboxModel(const SendOutboxModel&) = delete;
    SendOutboxModel& operator=(const SendOutboxModel&) = delete;
    // Stops a run in flight; its result is dropped.
    ~SendOutboxModel();

    // Signed in to `computer`: makes the outbox serve it and sends what waits.
    void attach(const Computer& computer);
    // No computer any more. `clear` (sign-out) also deletes every item and
    // staging leftover; otherwise the items stay for the next attach.
    void detach(bool clear);
    // A new pass over the outbox (the application became active).
    void refresh();
    // Reads the items from the outbox and opens the sheet for new ones.
    void reload();
    // Makes sure the sending run runs.
    void start();
    // "Try again" on an item.
    void retry(const std::string& id);
    // "Remove" on an item; the item being sent stays.
    void remove(const std::string& id);
    // The sheet ended ("Done" or dismissed): received items go.
    void close();

    // Entries of items() not yet received; failures of every kind count.
    int waitingCount() const;

    const std::optional<SendEnvironment>& send() const { return send_; }
    const std::optional<Computer>& computer() const { return *computer_; }
    // The outbox as last loaded, oldest first.
    const std::vector<SendItem>& items() const { return *items_; }
    // The id of the item whose send is in flight.
    const std::optional<std::string>& sendingID() const { return *sendingID_; }
    bool isPresented() const { return *isPresented_; }
    // The shell sets it while presenting; a dismissal calls close().
    void setPresented(bool presented) { isPresented_.set(presented); }
    // A sending run exists (it may be cancelled and waiting for its send).
    bool isRunning() const { return run_->has_value(); }
    bool runAgain() const { return *runAgain_; }
    const std::set<std::string>& tried() const { return *tried_; }
    const std::set<std::string>& announced() const { return *announced_; }

    // Change signals; an equal value sends nothing.
    ObservableProperty<std::optional<Computer>>::Signal& computerChanged() { return computer_.changed(); }
    ObservableProperty<std::vector<SendItem>>::Signal& itemsChanged() { return items_.changed(); }
    ObservableProperty<std::optional<std::string>>::Signal& sendingIDChanged() { return sendingID_.changed(); }
    ObservableProperty<bool>::Signal& isPresentedChanged() { return isPresented_.changed(); }
    ObservableProperty<std::optional<std::stop_source>>::Signal& runChanged() { return run_.changed(); }

    // Called on the main loop right after a send has recorded that the
    // computer no longer accepts this device; the run then ends. The
    // application model sets it once.
    std::function<void()> onSignedOut = [] {};
    // The same, after a send or a withdrawal found that the keyring could
    // not keep this device's renewed sign-in (the computer was not refusing
    // it).
    std::function<void()> onKeyringFailed = [] {};

private:
    void runStep(std::stop_source stop, Computer computer);
    void sendFinished(std::stop_source stop, Computer computer, std::string id, SendStatus status);
    void endRun(const std::stop_source& stop, bool restartAllowed);
    void startDestinationTask(const Computer& computer);
    void startWithdrawTask(const SendDraft& draft, const Computer& computer);

    std::optional<SendEnvironment> send_;
    Clock clock_;
    ObservableProperty<std::optional<Computer>> computer_;
    // The one sending run, named by its stop source: detach() stops it, and
    // it keeps its place here until its send in flight has returned.
    ObservableProperty<std::optional<std::stop_source>> run_;
    ObservableProperty<bool> runAgain_{false};
    ObservableProperty<std::set<std::string>> tried_;
    ObservableProperty<std::set<std::string>> announced_;
    ObservableProperty<std::vector<SendItem>> items_;
    ObservableProperty<std::optional<std::string>> sendingID_;
    ObservableProperty<bool> isPresented_{false};
    LifetimeToken lifetime_;
};

}  // namespace velmora
