#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraApp/runtime/ObservableProperty.h"
#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/send/SendStaging.h"
#include "VelmoraDomain/send/SendStagingFailure.h"
#include "VelmoraDomain/send/SendStepObserver.h"
#include "VelmoraDomain/send/SharedItemProvider.h"
#include "VelmoraDomain/send/StagedPayload.h"

namespace velmora {

// What the share tool shows and does for the one item it was handed: reads
// the destination the application saved, stages the item into the outbox
// folder on a worker thread, and on "Send" adds it as one complete outbox
// item. It never reads the keyring and never calls the computer.
//
// Used on the main thread only; the worker's result comes back through the
// injected `PostToMain`. Whatever it staged and did not save is deleted when
// it closes or is destroyed, also when the copy finishes only afterwards.
class ShareModel {
public:
    // What the window shows.
    class Phase {
    public:
        enum class Case { ready, saved, unavailable, reading };

        static Phase reading() { return Phase(Case::reading, {}, {}, {}, {}); }
        static Phase ready(std::string filename, std::string size, std::string hostname) {
            return Phase(Case::ready, std::move(filename), std::move(size), std::move(hostname), {});
        }
        static Phase saved(std::string hostname) { return Phase(Case::saved, {}, {}, std::move(hostname), {}); }
        static Phase unavailable(std::string message) { return Phase(Case::unavailable, {}, {}, {}, std::move(message)); }

        Case kind() const { return kind_; }
        // For `ready`.
        const std::string& filename() const { return filename_; }
        const std::string& size() const { return size_; }
        // For `ready` and `saved`.
        const std::string& hostname() const { return hostname_; }
        // For `unavailable`: the sentence to show.
        const std::string& message() const { return message_; }

        bool operator==(const Phase&) const = default;

    private:
        Phase(Case kind, std::string filename, std::string size, std::string hostname, std::string message)
            : kind_(kind),
              filename_(std::move(filename)),
              size_(std::move(size)),
              hostname_(std::move(hostname)),
              message_(std::move(message)) {}

        Case kind_;
        std::string filename_;
        std::string size_;
        std::string hostname_;
        std::string message_;
    };

    // Queues a job on the main thread; callable from any thread. The job
    // must run after the call returns, never inside it.
    using PostToMain = std::function<void(std::move_only_function<void()>)>;
    // Ends the share; true when the item was saved.
    using Finish = std::function<void(bool saved)>;

    static constexpr const char* cannotTakeSharedItemsMessage = "This copy of Velmora cannot take shared items.";
    // The outbox folder is there to use but cannot be written (read-only,
    // or not a folder of its own): names it, so that it can be mended.
    static std::string outboxUnwritableMessage(const std::filesystem::path& folder);
    static constexpr const char* signInFirstMessage =
        "Sign in first. Open Velmora, sign in to your computer, then share this again.";
    static constexpr const char* takesNoFilesSuffix =
        " cannot take files from this device yet. Open it in a browser to add files there.";

    // `appGroup` names the shared container of the outbox; `stepObserver`
    // is handed to the outbox store (tests stop the copy with it).
    ShareModel(std::optional<std::string> appGroup, PostToMain postToMain, Clock clock = &Date::now,
               SendStepObserver stepObserver = {});
    ~ShareModel();
    ShareModel(const ShareModel&) = delete;
    ShareModel& operator=(const ShareModel&) = delete;

    ObservableProperty<Phase>& phase() { return phase_; }
    const Phase& currentPhase() const { return phase_.get(); }
    // The staging for the outbox and destination found by `load`, set before the item is read.
    ObservableProperty<std::optional<SendStaging>, Announce::everySet>& staging() { return staging_; }
    // The staged item while it waits for "Send".
    ObservableProperty<std::optional<StagedPayload>>& payload() { return payload_; }

    void setFinish(Finish finish) { finish_ = finish ? std::move(finish) : Finish([](bool) {}); }

    // Checks the saved destination and starts staging the item; the phase
    // leaves `reading` when the result is back on the main thread. Only the
    // first call in the `reading` phase does anything.
    void load(std::vector<SharedItemProvider> providers, std::optional<std::string> title);
    // Saves the staged item as an outbox item; only in `ready`, at most once.
    void send();
    // Drops a staged item that was not saved, stops waiting for one still
    // being copied (which is then deleted), and ends the share.
    void close();

    // The sentence for a failure of staging or saving; never the failure's own text.
    static std::string message(const SendStagingFailure& failure);

private:
    struct Handoff;

    void deliver(std::expected<StagedPayload, SendStagingFailure> result, const std::string& hostname);
    void dropUndelivered();

    std::optional<std::string> appGroup_;
    PostToMain postToMain_;
    Clock clock_;
    SendStepObserver stepObserver_;
    Finish finish_ = [](bool) {};
    bool loadStarted_ = false;
    bool closed_ = false;

    ObservableProperty<Phase> phase_{Phase::reading()};
    ObservableProperty<std::optional<SendStaging>, Announce::everySet> staging_;
    ObservableProperty<std::optional<StagedPayload>> payload_;

    std::shared_ptr<Handoff> handoff_;
    std::jthread worker_;
};

}  // namespace velmora
