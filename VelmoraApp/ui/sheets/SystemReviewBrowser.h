#pragma once

#include <functional>
#include <memory>

#include "VelmoraApp/platform/ReviewBrowsing.h"
#include "VelmoraApp/ui/sheets/WebAuthenticationSheet.h"

namespace velmora {

// The review of waiting clients: once the device owner has proved their
// presence, the computer's review page in a WebAuthenticationSheet, which
// the page ends by leading to the "velmora-review-closed" scheme and the
// owner by closing it. Shares the sign-in sheet's cookies and website data,
// so a page the owner is signed in to opens signed in.
class SystemReviewBrowser : public ReviewBrowsing {
public:
    // Asks the device owner; `reply` runs once, from the main loop.
    using OwnerCheck = std::function<void(std::move_only_function<void(OwnerConfirmation)> reply)>;

    // Asks through polkit (confirmDeviceOwner).
    SystemReviewBrowser();
    // Tests hand in the owner's answer and their servers' certificates.
    SystemReviewBrowser(OwnerCheck ownerConfirms, WebAuthenticationSheetOptions options);
    ~SystemReviewBrowser() override;
    SystemReviewBrowser(const SystemReviewBrowser&) = delete;
    SystemReviewBrowser& operator=(const SystemReviewBrowser&) = delete;

    // Only a positive answer opens the sheet; otherwise `ended` runs with
    // the answer and nothing is shown here.
    void open(const Url& address, std::move_only_function<void(OwnerConfirmation)> ended) override;

    // The sheet being shown, else nullptr.
    WebAuthenticationSheet* session() const;

private:
    struct State;
    static void showReview(const std::shared_ptr<State>& state, const Url& address,
                           std::move_only_function<void(OwnerConfirmation)> ended);

    std::shared_ptr<State> state_;  // main thread
};

}  // namespace velmora
