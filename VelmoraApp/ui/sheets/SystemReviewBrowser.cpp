/*
 * Puts an owner check in front of a web sheet: open() hops to the main loop, asks ownerConfirms
 * and, once the answer is `confirmed`, hands over to showReview(). The queued steps hold the
 * shared State weakly, so a browser destroyed in between is noticed, not dereferenced. `ended`
 * moves along from step to step. The sheet's own result is dropped: after a passed check the
 * caller hears `confirmed` however the sheet ends.
 */
#include "VelmoraApp/ui/sheets/SystemReviewBrowser.h"

#include "VelmoraApp/platform/DeviceOwnerAuthentication.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/ResumeOnce.h"
#include "VelmoraApp/webview/core/WebAuthenticationRules.h"

namespace velmora {

struct SystemReviewBrowser::State {
    OwnerCheck ownerConfirms;
    WebAuthenticationSheetOptions options;
    WebAuthenticationSheet* session = nullptr;
};

namespace {

using Result = WebAuthenticationSheet::Result;

}  // namespace

SystemReviewBrowser::SystemReviewBrowser()
    : SystemReviewBrowser([](auto reply) { confirmDeviceOwner(std::move(reply)); }, {}) {}

SystemReviewBrowser::SystemReviewBrowser(OwnerCheck ownerConfirms, WebAuthenticationSheetOptions options)
    : state_(std::make_shared<State>()) {
    state_->ownerConfirms = std::move(ownerConfirms);
    state_->options = std::move(options);
}

SystemReviewBrowser::~SystemReviewBrowser() = default;

WebAuthenticationSheet* SystemReviewBrowser::session() const {
    return state_->session;
}

void SystemReviewBrowser::open(const Url& address, std::move_only_function<void(OwnerConfirmation)> ended) {
    postToMainLoop([weak = std::weak_ptr(state_), address, ended = std::move(ended)]() mutable {
        auto state = weak.lock();
        if (!state) {
            ended(OwnerConfirmation::notConfirmed);
            return;
        }
        state->ownerConfirms([weak, address, ended = std::move(ended)](OwnerConfirmation answer) mutable {
            auto state = weak.lock();
            if (answer != OwnerConfirmation::confirmed || !state) {
                ended(answer);
                return;
            }
            showReview(state, address, std::move(ended));
        });
    });
}

void SystemReviewBrowser::showReview(const std::shared_ptr<State>& state, const Url& address,
                                     std::move_only_function<void(OwnerConfirmation)> ended) {
    // The callback has to exist before open() returns the sheet it belongs to, so both share this
    // slot, which is filled in once the pointer is known.
    auto self = std::make_shared<WebAuthenticationSheet*>(nullptr);
    // Whatever way the review ends (its scheme, a closed window, a sheet
    // that never started), the caller hears of it once.
    auto finish = std::make_shared<ResumeOnce<Result>>(
        [weak = std::weak_ptr(state), self, ended = std::move(ended)](Result) mutable {
            auto state = weak.lock();
            // A later review may have put its own sheet in `session` while this one was still
            // open; the end of the older sheet must not wipe the newer pointer.
            if (state && state->session == *self) {
                state->session = nullptr;
            }
            ended(OwnerConfirmation::confirmed);
        });
    auto* sheet = WebAuthenticationSheet::open(address, WebAuthenticationCallback::customScheme(std::string(reviewClosedScheme)),
                                               state->options, [finish](Result result) { finish->resume(std::move(result)); });
    // A sheet that cannot start never runs the callback it was given, so the end is reported from
    // here; without it `ended` would never run.
    if (sheet == nullptr) {
        finish->resume(std::unexpected(WebAuthenticationFailure::failed));
        return;
    }
    *self = sheet;
    state->session = sheet;
}

}  // namespace velmora
