#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Gives each main-frame load of one web view an identity. The web engine's
// load calls return nothing and its load events (started, redirected,
// committed, failed, finished) name no load, while a load that we replace
// keeps reporting for a while: its "failed" and "finished" arrive after our
// next load call, before that load starts. The tracker ties every event to
// the load it belongs to, so that a coordinator acts only on the latest.
//
// How events are tied:
// - Each of our load calls is a request: it gets an id at once and waits
//   for its "started". Until then every event belongs to the load that was
//   current before (an older one; its reports are not the latest).
// - "started" begins the oldest waiting request whose address is the one
//   started; requests older than it never start (the engine replaced them)
//   and are dropped. When no waiting address matches (the engine wrote it
//   differently), the newest request begins and all older ones are dropped.
//   With nothing waiting, the page itself navigated (a link, a script, a
//   form): the load gets an id of its own.
// - "redirected", "committed", "failed" and "finished" belong to the load
//   that started last.
// - A request that differs from the committed address only by its fragment
//   and has one scrolls within the page: the engine reports no load for it,
//   so it is finished at once and never waits.
// Main thread only; addresses are compared as written.
class NavigationTracker {
public:
    using Id = std::uint64_t;

    enum class Source {
        ours,  // a load call of ours (load, load text, reload, go to a back item)
        page,  // started by the page or the person (links, scripts, forms)
    };

    enum class Phase { requested, started, committed, failed, finished };

    // One load as an event left it.
    struct Report {
        Id id = 0;
        Source source = Source::ours;
        Phase phase = Phase::requested;
        // The load has committed a page (a finish without it shows nothing new).
        bool committed = false;
        // The load has failed (a finish after a failure is no success).
        bool failed = false;
        // No newer load has been asked for or started since: only the latest
        // load's reports should change what the view shows.
        bool isLatest = false;
        std::string address;

        bool operator==(const Report&) const = default;
    };

    // A load call of ours for `address` (the address the engine will report
    // at its start: the request's, the base address of a text, the current
    // address for a reload, the back item's). Call it right before the
    // engine's load call. The report is `requested`, or `finished` (and
    // latest) for a request that only scrolls within the page.
    Report request(std::string_view address);

    // Engine events of the main frame. Each returns the load the event
    // belongs to, or nothing when it belongs to no known load (a "finished"
    // before anything started).
    std::optional<Report> started(std::string_view address);
    std::optional<Report> redirected(std::string_view address);
    std::optional<Report> committed(std::string_view address);
    std::optional<Report> failed();
    std::optional<Report> finished();

    // The newest load: the newest waiting request, or else the load that
    // started last.
    std::optional<Id> latest() const;
    // Whether `id` is still waiting for its start.
    bool isWaiting(Id id) const;
    // The load that started last, as it stands.
    std::optional<Report> current() const;
    // Some load of this view has committed a page: a first load that ends
    // without one leaves the view showing nothing.
    bool hasCommittedAnyPage() const { return committedAddress_.has_value(); }

private:
    struct Load {
        Id id = 0;
        Source source = Source::ours;
        Phase phase = Phase::requested;
        bool committed = false;
        bool failed = false;
        std::string address;
    };

    Report report(const Load& load) const;
    Id nextId() { return ++lastId_; }

    Id lastId_ = 0;
    std::deque<Load> waiting_;
    std::optional<Load> current_;
    // The address of the last committed page, for in-page requests.
    std::optional<std::string> committedAddress_;
};

}  // namespace velmora
