#include "VelmoraApp/webview/core/OwnerWebViewCoordinator.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "VelmoraApp/platform/BundleInfo.h"
#include "VelmoraApp/runtime/MainLoopTimer.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "VelmoraDomain/web/WebSessionExchange.h"

namespace velmora {

std::string OwnerWebViewFields::makeUserAgentName() {
    const nlohmann::json info = BundleInfo::load(BundleInfo::installedFile());
    std::string version = "0";
    if (auto entry = info.find("CFBundleShortVersionString"); entry != info.end() && entry->is_string()) {
        version = entry->get<std::string>();
    }
    return "VelmoraApp/" + version + " (agent-tab)";
}

namespace {

bool sameOrigin(const std::optional<Url>& url, const WebOrigin& origin) {
    if (!url) {
        return false;
    }
    const auto found = WebOrigin::fromURL(*url);
    return found && *found == origin;
}

bool isPlainHome(const WebNavigationPolicy& policy, const Url& url) {
    return policy.isHome(url) && !url.query() && !url.fragment();
}

}  // namespace

OwnerWebViewCoordinator::OwnerWebViewCoordinator(const OwnerWebViewFields& fields, Surroundings surroundings)
    : policy_(fields.policy),
      onStateChange_(fields.onStateChange),
      onSessionEnd_(fields.onSessionEnd),
      surroundings_(std::move(surroundings)),
      downloads_(surroundings_.downloads),
      loadTimer_(surroundings_.loadTimer ? std::move(surroundings_.loadTimer) : std::make_unique<MainLoopTimer>()),
      opening_(fields.opener, std::move(surroundings_.turnTimer)) {
    opening_.onStateChange = [this](HomeLoadState state) { report(state); };
    opening_.onSessionEnd = fields.onSessionEnd;
}

OwnerWebViewCoordinator::~OwnerWebViewCoordinator() { dismantle(); }

void OwnerWebViewCoordinator::takeCallbacks(const OwnerWebViewFields& fields) {
    onCanGoBackChange_ = fields.onCanGoBackChange;
    onDownload_ = fields.onDownload;
    onPageChange_ = fields.onPageChange;
    onLocationChange_ = fields.onLocationChange;
    scope_ = fields.scope;
    onLeave_ = fields.onLeave;
    onChrome_ = fields.onChrome;
    onAgentFound_ = fields.onAgentFound;
}

void OwnerWebViewCoordinator::attach(std::shared_ptr<WebViewEngine> engine, const OwnerWebViewFields& fields) {
    engine_ = std::move(engine);
    takeCallbacks(fields);
    // The first reports of the made view, as observers with initial values give.
    onCanGoBackChange_(engine_->canGoBack());
    onLocationChange_(engine_->currentAddress());
    load(fields.document, fields.loadGeneration);
}

void OwnerWebViewCoordinator::update(const OwnerWebViewFields& fields) {
    if (dismantled_ || !engine_) {
        return;
    }
    policy_ = fields.policy;
    onStateChange_ = fields.onStateChange;
    onSessionEnd_ = fields.onSessionEnd;
    takeCallbacks(fields);
    load(fields.document, fields.loadGeneration);
    goBack(fields.backGeneration);
    if (fields.reloadGeneration != reloaded_) {
        reloaded_ = fields.reloadGeneration;
        showStringPage();
    }
    returnHome(fields.homeGeneration);
    follow(fields.link);
}

void OwnerWebViewCoordinator::dismantle() {
    if (dismantled_) {
        return;
    }
    dismantled_ = true;
    limitedLoad_.reset();
    loadTimer_->cancel();
    if (engine_) {
        engine_->stop();
    }
    cancelOpening();
    closeDialogs();
    agentCheck_.reset();
    // Nothing reaches the parent from here on.
    onStateChange_ = [](HomeLoadState) {};
    onSessionEnd_ = [](WebSessionEnd) {};
    opening_.onSessionEnd = [](WebSessionEnd) {};
    onCanGoBackChange_ = [](bool) {};
    onDownload_ = nullptr;
    onPageChange_ = [](const std::optional<Url>&) {};
    onLocationChange_ = [](const std::optional<Url>&) {};
    onLeave_ = nullptr;
    onChrome_ = [](const WebPageChrome&) {};
    onAgentFound_ = nullptr;
}

void OwnerWebViewCoordinator::report(HomeLoadState state) {
    lastReported_ = state;
    onStateChange_(state);
}

void OwnerWebViewCoordinator::leave(const Url& url) { onLeave_(url, engine_->dataStore()); }

void OwnerWebViewCoordinator::loadPage(const Url& url) { engine_->load(WebLoadRequest(url)); }

// ---- Documents and page commands

void OwnerWebViewCoordinator::load(const HomeDocument& document, std::int64_t generation) {
    if (loaded_ && loaded_->document == document && loaded_->generation == generation) {
        return;
    }
    loaded_ = Loaded{document, generation};
    switch (document.kind()) {
        case HomeDocument::Case::remote:
            decisions_.reopenedAt.clear();
            openSession(WebSessionExchange::destination(pathAndQuery(document.url())), std::nullopt, document.url());
            return;
        case HomeDocument::Case::page:
            cancelOpening();
            decisions_.reopenedAt.clear();
            decisions_.linkFragment = document.url().fragment();
            decisions_.linkArrived = false;
            report(HomeLoadState::loading);
            loadPage(document.url());
            return;
        case HomeDocument::Case::bundled: {
            cancelOpening();
            report(HomeLoadState::loading);
            const std::string& html = *document.html();
            const WebNavigationId navigation = engine_->loadText(html, document.url());
            stringPage_ = StringPage{html, document.url(), navigation};
            return;
        }
    }
}

void OwnerWebViewCoordinator::goBack(std::int64_t generation) {
    if (generation == wentBack_) {
        return;
    }
    wentBack_ = generation;
    for (const WebBackItem& item : engine_->backList()) {
        if (std::ranges::find(signInPages_, item.id) == signInPages_.end()) {
            engine_->goTo(item);
            return;
        }
    }
    if (engine_->canGoBack()) {
        engine_->goBack();
    }
}

void OwnerWebViewCoordinator::returnHome(std::int64_t generation) {
    if (generation == returnedHome_) {
        return;
    }
    returnedHome_ = generation;
    const std::optional<Url> current = engine_->currentAddress();
    if (!current || isPlainHome(policy_, *current)) {
        return;
    }
    for (const WebBackItem& item : engine_->backList()) {
        if (isPlainHome(policy_, item.url) && std::ranges::find(signInPages_, item.id) == signInPages_.end()) {
            engine_->goTo(item);
            return;
        }
    }
    loadPage(policy_.ownerOrigin().url());
}

void OwnerWebViewCoordinator::follow(const std::optional<WebViewLink>& link) {
    if (!link || (shownLink_ && *shownLink_ == link->generation)) {
        return;
    }
    shownLink_ = link->generation;
    if (onLeave_ && !staysInScope(link->url, "GET")) {
        leave(link->url);
        return;
    }
    decisions_.linkFragment = link->url.fragment();
    decisions_.linkArrived = false;
    loadPage(link->url);
}

void OwnerWebViewCoordinator::showStringPage() {
    if (showingStringPage_ && stringPage_) {
        stringPage_->navigation = engine_->loadText(stringPage_->html, stringPage_->url);
        return;
    }
    engine_->reload();
}

bool OwnerWebViewCoordinator::staysInScope(const Url& url, std::optional<std::string_view> method) const {
    const auto origin = WebOrigin::fromURL(url);
    if (!origin) {
        return true;
    }
    const bool isOwner = *origin == policy_.ownerOrigin();
    if (!isOwner && !policy_.isThingOrigin(*origin)) {
        return true;
    }
    if (opening_.redeemNavigation()) {
        return true;
    }
    if (isOwner && url.path() == WebSessionExchange::path) {
        return true;
    }
    if (method) {
        std::string upper(*method);
        std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (upper != "GET") {
            return true;
        }
    }
    return pageScopeKeeps(scope_, policy_, url);
}

// ---- Session opening

void OwnerWebViewCoordinator::openSession(std::string destination, std::optional<std::string> keeping,
                                          std::optional<Url> page) {
    opening_.onStateChange = [this](HomeLoadState state) { report(state); };
    opening_.onSessionEnd = onSessionEnd_;
    opening_.open(std::move(destination), std::move(keeping), std::move(page), engine_);
}

void OwnerWebViewCoordinator::cancelOpening() { opening_.cancel(); }

void OwnerWebViewCoordinator::releaseExchangeTurn() { opening_.releaseExchangeTurn(); }

bool OwnerWebViewCoordinator::isRedeem(const NavigationTracker::Report& load) const {
    return opening_.redeemNavigation() && *opening_.redeemNavigation() == load.id;
}

// ---- Dialogs

void OwnerWebViewCoordinator::addDialog(std::uint64_t id, std::function<void()> dismiss, std::function<void()> cancel) {
    openDialogs_.insert_or_assign(id, Dialog{std::move(dismiss), std::move(cancel)});
}

void OwnerWebViewCoordinator::removeDialog(std::uint64_t id) { openDialogs_.erase(id); }

void OwnerWebViewCoordinator::closeDialogs() {
    // A dialog's answer may remove it from the table: work on a copy.
    auto dialogs = std::exchange(openDialogs_, {});
    for (auto& [id, dialog] : dialogs) {
        if (dialog.dismiss) {
            dialog.dismiss();
        }
        if (dialog.cancel) {
            dialog.cancel();
        }
    }
}

// ---- Decisions

WebViewSurroundings OwnerWebViewCoordinator::surroundings() const {
    WebViewSurroundings view(policy_);
    view.agentScope = scope_ == PageScope::agent;
    view.hasLeaveHandler = static_cast<bool>(onLeave_);
    view.offersDownloads = static_cast<bool>(onDownload_);
    view.staysInScope = [this](const Url& url, std::optional<std::string_view> method) {
        return staysInScope(url, method);
    };
    view.currentAddress = engine_->currentAddress();
    if (auto item = engine_->currentItem()) {
        view.currentItemAddress = item->url;
    }
    view.now = surroundings_.now();
    return view;
}

WebPolicyAnswer OwnerWebViewCoordinator::decideAction(const WebNavigationAction& action) {
    if (dismantled_ || !engine_) {
        return WebPolicyAnswer::cancel;
    }
    const WebActionOutcome outcome = decisions_.decideAction(action, surroundings());
    if (outcome.markCurrentItemAsSignInPage) {
        if (auto item = engine_->currentItem()) {
            signInPages_.push_back(item->id);
        }
    }
    if (outcome.signOut) {
        cancelOpening();
        engine_->stop();
        onSessionEnd_(WebSessionEnd::ownerSignedOut);
        return outcome.answer;
    }
    if (outcome.stopLoading) {
        engine_->stop();
    }
    if (outcome.reportFailed) {
        report(HomeLoadState::failed);
    }
    if (outcome.leave && onLeave_) {
        leave(*outcome.leave);
    }
    if (outcome.openInBrowser) {
        surroundings_.openInBrowser(*outcome.openInBrowser);
    }
    if (outcome.loadRequestInPlace && action.request) {
        // The request itself: a form's method and body go with it.
        engine_->loadActionRequest(*action.request);
    }
    if (outcome.reopen) {
        openSession(outcome.reopen->destination, outcome.reopen->keeping, std::nullopt);
    }
    return outcome.answer;
}

WebPolicyAnswer OwnerWebViewCoordinator::decideResponse(const WebNavigationResponse& response) {
    if (dismantled_ || !engine_) {
        return WebPolicyAnswer::cancel;
    }
    const WebResponseOutcome outcome = decisions_.decideResponse(response, surroundings());
    if (outcome.exchangePageShown) {
        releaseExchangeTurn();
        report(HomeLoadState::failed);
    }
    // The page shown stays; the answer goes to a file instead.
    if (outcome.answer == WebPolicyAnswer::download && response.isMainFrame && committedAnyPage_) {
        report(HomeLoadState::loaded);
    }
    return outcome.answer;
}

// ---- Load lifecycle

// WebKit's loads take no timeout: without this limit a computer that never
// answers would leave the view loading until the network stack gives up,
// and a held image, font or frame would leave it loading for good. Until
// the page commits the limit counts from the start and a load past it
// fails. After, it counts from what last arrived: while the document is
// still coming in, from its last bytes, and a document stalled past the
// limit fails as a request that timed out would. Once the document is
// whole, from the page's last arrival of any kind: a page is never failed
// for a slow resource, but one whose resources have stalled is shown as
// loaded, as if their requests had timed out. The engine does not see a
// resource's bytes, only its answer and its end: one answered and not yet
// ended is given `arrivingLimits` limits, enough for a slow stylesheet or
// script that holds the page's first drawing.
void OwnerWebViewCoordinator::started(const NavigationTracker::Report& load) {
    if (dismantled_) {
        return;
    }
    limitedLoad_ = load.id;
    limitedLoadCommitted_ = false;
    limitedLoadArrival_ = {};
    restartLimit(load.id);
}

void OwnerWebViewCoordinator::restartLimit(NavigationTracker::Id id) {
    const bool arriving = limitedLoadCommitted_ && limitedLoadArrival_.documentWhole &&
                          limitedLoadArrival_.resourcesArriving > 0;
    loadTimer_->schedule(arriving ? surroundings_.loadLimit * arrivingLimits : surroundings_.loadLimit,
                         [this, id, watch = lifetime_.watch()] {
                             if (watch.alive()) {
                                 loadTimedOut(id);
                             }
                         });
}

void OwnerWebViewCoordinator::pageDataArrived(const NavigationTracker::Report& load, const PageArrival& arrival) {
    if (dismantled_ || limitedLoad_ != load.id || !limitedLoadCommitted_) {
        return;
    }
    const bool documentMoved = arrival.documentBytes != limitedLoadArrival_.documentBytes ||
                               arrival.documentWhole != limitedLoadArrival_.documentWhole;
    limitedLoadArrival_ = arrival;
    // Until the document is whole only its own bytes keep it going.
    if (documentMoved || arrival.documentWhole) {
        restartLimit(load.id);
    }
}

void OwnerWebViewCoordinator::endLimit(NavigationTracker::Id id) {
    if (limitedLoad_ == id) {
        limitedLoad_.reset();
        loadTimer_->cancel();
    }
}

void OwnerWebViewCoordinator::loadTimedOut(NavigationTracker::Id id) {
    if (dismantled_ || limitedLoad_ != id) {
        return;
    }
    limitedLoad_.reset();
    if (limitedLoadCommitted_ && limitedLoadArrival_.documentWhole) {
        // Reported before the stop, whose own failure then adds nothing.
        reportLoaded();
        engine_->stop();
        return;
    }
    // Not committed, or its document stalled: the page is not there.
    if (opening_.redeemNavigation() == id) {
        opening_.redeemLoadEnded();
    }
    // Reported before the stop, so that the stop's own failure adds nothing.
    report(HomeLoadState::failed);
    engine_->stop();
}

void OwnerWebViewCoordinator::redirected(const NavigationTracker::Report& load) {
    if (isRedeem(load)) {
        // The redirected load still counts as the redeem load until it ends.
        releaseExchangeTurn();
    }
}

void OwnerWebViewCoordinator::committed(const NavigationTracker::Report& load) {
    if (dismantled_) {
        return;
    }
    if (limitedLoad_ == load.id) {
        limitedLoadCommitted_ = true;
        limitedLoadArrival_ = {};
        restartLimit(load.id);
    }
    committedAnyPage_ = true;
    if (isRedeem(load)) {
        opening_.redeemLoadEnded();
    }
    const std::optional<Url> current = engine_->currentAddress();
    if (decisions_.linkFragment && !decisions_.linkArrived && sameOrigin(current, policy_.ownerOrigin()) &&
        current->fragment() == decisions_.linkFragment) {
        decisions_.linkArrived = true;
    } else {
        decisions_.linkFragment.reset();
    }
    showingStringPage_ = stringPage_ && stringPage_->navigation && *stringPage_->navigation == load.id;
    decisions_.shownPage = current ? WebOrigin::fromURL(*current) : std::nullopt;
    onPageChange_(current);
}

void OwnerWebViewCoordinator::finished(const NavigationTracker::Report& load) {
    endLimit(load.id);
    if (dismantled_ || !load.isLatest || load.failed) {
        // An older load's late end, or one whose failure was handled.
        return;
    }
    if (!load.committed) {
        reportFailedFirstLoad();
        return;
    }
    reportLoaded();
}

void OwnerWebViewCoordinator::reportLoaded() {
    report(HomeLoadState::loaded);
    if (!onAgentFound_ || showingStringPage_) {
        return;
    }
    const std::optional<Url> current = engine_->currentAddress();
    if (!policy_.isHome(current)) {
        return;
    }
    if (auto page = policy_.ownerOrigin().url().resolve(agentPagePath)) {
        agentCheck_ = surroundings_.startAgentCheck(*page, [found = onAgentFound_](bool answer) { found(answer); });
    }
}

void OwnerWebViewCoordinator::failed(const NavigationTracker::Report& load, WebLoadError error) {
    endLimit(load.id);
    if (dismantled_) {
        return;
    }
    if (isRedeem(load)) {
        opening_.redeemLoadEnded();
    }
    if (error == WebLoadError::cancelled || error == WebLoadError::interruptedByPolicyChange) {
        if (load.isLatest) {
            reportFailedFirstLoad();
        }
        return;
    }
    if (load.isLatest) {
        report(HomeLoadState::failed);
    }
}

// A first load whose redirect was cancelled or whose answer became a
// download ends without a page: the view would show "loading" for ever, and
// loading views ignore Reload. A reopening in progress is not such an end,
// nor is the late end of the load a reopening replaced when the reopening's
// answer (not offered, failed) came first: that answer stands.
void OwnerWebViewCoordinator::reportFailedFirstLoad() {
    if (!committedAnyPage_ && !opening_.isOpening() && lastReported_ == HomeLoadState::loading) {
        report(HomeLoadState::failed);
    }
}

void OwnerWebViewCoordinator::webProcessTerminated() {
    if (dismantled_) {
        return;
    }
    closeDialogs();
    // The load under way died with the process; a reload starts anew.
    if (limitedLoad_) {
        endLimit(*limitedLoad_);
    }
    const Date now = surroundings_.now();
    const auto fail = [&] {
        report(HomeLoadState::failed);
        terminatedAt_ = now;
    };
    if (!engine_->currentAddress()) {
        fail();
        return;
    }
    if (terminatedAt_ && now.secondsSince1970 - terminatedAt_->secondsSince1970 <= terminationWindowSeconds) {
        fail();
        return;
    }
    if (showingStringPage_ && stringPage_) {
        stringPage_->navigation = engine_->loadText(stringPage_->html, stringPage_->url);
        terminatedAt_ = now;
        return;
    }
    engine_->reload();
    decisions_.reloadingAfterTermination = true;
    terminatedAt_ = now;
}

// ---- Observations

void OwnerWebViewCoordinator::canGoBackChanged(bool canGoBack) {
    if (!dismantled_) {
        onCanGoBackChange_(canGoBack);
    }
}

void OwnerWebViewCoordinator::locationChanged() {
    if (!dismantled_ && engine_) {
        onLocationChange_(engine_->currentAddress());
    }
}

void OwnerWebViewCoordinator::chromeChanged(const WebPageChrome& chrome) {
    if (dismantled_) {
        return;
    }
    onChrome_(chrome);
}

}  // namespace velmora
