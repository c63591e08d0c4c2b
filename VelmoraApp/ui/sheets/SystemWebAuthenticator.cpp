/*
 * Turns the callback-driven sheet into a blocking call. authenticate() queues the opening on the
 * main loop and waits on a future; the sheet's end, a failed start or a destroyed authenticator
 * answers it through one shared guard. The caller has to be off the main thread, and the main loop
 * has to keep running, or the wait does not end. State is touched by main-loop jobs alone, so it
 * needs no lock.
 */
#include "VelmoraApp/ui/sheets/SystemWebAuthenticator.h"

#include <future>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainThread.h"
#include "VelmoraApp/runtime/ResumeOnce.h"

namespace velmora {

struct SystemWebAuthenticator::State {
    WebAuthenticationSheetOptions options;
    WebAuthenticationSheet* session = nullptr;
};

namespace {

using Result = WebAuthenticationSheet::Result;
using Guard = ResumeOnce<Result>;

}  // namespace

SystemWebAuthenticator::SystemWebAuthenticator() : SystemWebAuthenticator(WebAuthenticationSheetOptions()) {}

SystemWebAuthenticator::SystemWebAuthenticator(WebAuthenticationSheetOptions options)
    : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

SystemWebAuthenticator::~SystemWebAuthenticator() = default;

WebAuthenticationSheet* SystemWebAuthenticator::session() const {
    return state_->session;
}

std::expected<Url, WebAuthenticationFailure> SystemWebAuthenticator::authenticate(const Url& url,
                                                                                const std::string& callbackHost,
                                                                                const std::string& callbackPath) {
    if (isMainThread()) {
        assertNotMainThread();  // debug builds stop here
        return std::unexpected(WebAuthenticationFailure::failed);  // waiting would freeze the sheet's own loop
    }
    std::promise<Result> promise;
    std::future<Result> answer = promise.get_future();
    // A promise takes one value and throws on a second, so every path answers through the guard
    // and none touches the promise directly.
    auto guard = std::make_shared<Guard>(
        [promise = std::move(promise)](Result result) mutable { promise.set_value(std::move(result)); });

    postToMainLoop([weak = std::weak_ptr(state_), guard, url,
                    callback = WebAuthenticationCallback::https(callbackHost, callbackPath)]() mutable {
        auto state = weak.lock();
        if (!state) {
            guard->resume(std::unexpected(WebAuthenticationFailure::failed));
            return;
        }
        auto self = std::make_shared<WebAuthenticationSheet*>(nullptr);
        auto* sheet = WebAuthenticationSheet::open(url, std::move(callback), state->options,
                                                   [weak, guard, self](Result result) {
                                                       auto state = weak.lock();
                                                       // Example: call A shows sheet 1, then call B shows
                                                       // sheet 2, so `session` is sheet 2. When sheet 1
                                                       // ends, the comparison fails and B's pointer stays.
                                                       if (state && state->session == *self) {
                                                           state->session = nullptr;
                                                       }
                                                       guard->resume(std::move(result));
                                                   });
        // The callback is not run in this case; without an answer from here the worker would wait
        // forever.
        if (sheet == nullptr) {
            guard->resume(std::unexpected(WebAuthenticationFailure::failed));
            return;
        }
        *self = sheet;
        state->session = sheet;  // replaces an earlier call's, which runs on
    });
    return answer.get();
}

}  // namespace velmora
