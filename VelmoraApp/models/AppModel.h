#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VelmoraApp/models/AppEnvironment.h"
#include "VelmoraApp/models/AppPhase.h"
#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/ObservableProperty.h"
#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/models/SendOutboxModel.h"
#include "VelmoraApp/models/WaitingClientsModel.h"
#include "VelmoraDomain/session/KeyringReadFailure.h"
#include "VelmoraDomain/session/OwnerSessionState.h"
#include "VelmoraDomain/web/ShellTab.h"
#include "VelmoraDomain/session/SignInFailure.h"
#include "VelmoraDomain/session/SignOutFailure.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// The application's main model: which screen the window shows, the owner
// session through launch, sign-in and sign-out, and the outbox and waiting
// clients kept in step with the signed-in computer.
//
// Main thread only; every call returns at once. Session calls run on worker
// threads and continue on the main loop; between those steps other calls
// may run, so each step checks the phase again. The operations that the
// screens await take a `done` that runs on the main loop when they have
// ended (never when the model is gone first).
class AppModel {
public:
    using Phase = AppPhase;

    // The notice under the welcome screen's sign-in button. No equality: every
    // set is announced.
    class WelcomeNotice {
    public:
        enum class Case {
            message,                 // a sentence shown unchanged
            phoneSignInUnavailable,  // the screen's own sentence and the guidance address
        };

        static WelcomeNotice message(std::string text) { return WelcomeNotice(Case::message, std::move(text)); }
        static WelcomeNotice phoneSignInUnavailable() { return WelcomeNotice(Case::phoneSignInUnavailable, {}); }

        Case kind() const { return kind_; }
        // The sentence of a message; empty otherwise.
        const std::string& text() const { return text_; }

    private:
        WelcomeNotice(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}

        Case kind_;
        std::string text_;
    };

    using Done = std::move_only_function<void()>;

    // Where the computerFailed notice sends the owner.
    static constexpr std::string_view supportAddress = "support@velmora.app";
    static constexpr std::string_view phoneRefusedText =
        "This device is no longer signed in to your computer. Sign in again.";
    static constexpr std::string_view signedOutAfterSendText =
        "This device was signed out of your computer. Sign in to send what is waiting.";
    static constexpr std::string_view keyringFailedText =
        "Velmora could not save your sign-in to your keyring, so it signed this device out. Sign in again.";

    // The notice text for a failed sign-in; none for a cancelled one.
    static std::optional<std::string> noticeText(SignInFailure failure);
    // The sentence the shell shows when a sign-out kept the session.
    static std::string_view noticeText(SignOutFailure failure);
    // The welcome notice of a launch that could not read the keyring; it
    // speaks of a kept sign-in only when an earlier start noted one.
    static std::string noticeText(KeyringReadFailure failure, bool signInKept);
    // The setting (in the environment's defaults) noting the computer this
    // device is signed in to, while it is.
    static constexpr const char* signedInKey = "signed-in-computer";

    // `now` and `expiryTimer` go to the waiting-clients model (and the clock
    // to the outbox); the defaults are the system's.
    explicit AppModel(AppEnvironment environment, Clock now = Date::now,
                      std::unique_ptr<OneShotTimer> expiryTimer = nullptr);
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // The launch: shows the stored computer at once, then what the restore
    // found; a keyring that cannot be read shows the welcome screen with the
    // reason at once. A sign-out recorded and not finished by the last run is
    // finished instead, behind the welcome screen. Does nothing after the
    // first call.
    void start(Done done = {});
    // Shows a session state; never calls the session nor clears web data.
    void apply(const OwnerSessionState& state);
    // From the welcome screen only; a failure ends in a notice. A sign-out
    // recorded and unfinished is finished first.
    void signIn(Done done = {});
    // From the shell only: the welcome screen shows as soon as the keyring
    // has been found readable, before the session's earlier calls end and
    // before the computer is told, and the sign-out is recorded before it
    // shows; outbox items go once the session has signed out, web data
    // last. When the keyring cannot be read the shell stays as it was (or
    // comes back, when the keyring turned away later, and the record goes),
    // opens Settings and shows signOutNotice. When the keyring will not
    // delete the item, the welcome screen says why and the record stays.
    void signOut(Done done = {});
    // A page found that the computer no longer accepts this device: while
    // the shell shows and no sign-out runs, the session signs out and the
    // welcome screen says why.
    void computerRefusedDevice();
    // A page found that the keyring could not keep this device's renewed
    // sign-in (the session has revoked it): while the shell shows and no
    // sign-out runs, the welcome screen says so. The item stays.
    void keyringFailedSignIn();

    // The control origin's "login" page while the notice says that phone
    // sign-in is unavailable; none otherwise.
    std::optional<Url> signInGuidanceURL() const;

    const AppEnvironment& environment() const { return environment_; }
    SendOutboxModel& outbox() { return outbox_; }
    WaitingClientsModel& waiting() { return waiting_; }

    ObservableProperty<AppPhase>& phase() { return phase_; }
    ObservableProperty<bool>& isSigningIn() { return isSigningIn_; }
    ObservableProperty<bool>& isSigningOut() { return isSigningOut_; }
    ObservableProperty<std::optional<WelcomeNotice>, Announce::everySet>& welcomeNotice() { return welcomeNotice_; }
    // Why the last sign-out kept the session; cleared when the next one starts
    // or the screen changes.
    ObservableProperty<std::optional<std::string>>& signOutNotice() { return signOutNotice_; }
    // The shell's tab selection writes it.
    ObservableProperty<ShellTab>& selectedTab() { return selectedTab_; }

private:
    // The launch without a sign-out to finish: the stored computer, then
    // what the restore found.
    void restoreAtStart(Done done);
    void finishStart(const OwnerSessionState& restored, Done done);
    // A start that found a sign-out recorded and unfinished: the welcome
    // screen as soon as the stored item is known to be the one recorded,
    // then that sign-out, without a word of a refusal. A later sign-in's
    // item is restored instead.
    void finishRecordedSignOut(std::optional<std::string> deviceID, Done done);
    void showRecordedSignOut();
    // A sign-in that found a sign-out recorded and unfinished finishes it
    // first; a keyring that will not let it ends the sign-in with the reason.
    void finishSignOutBeforeSignIn(std::optional<std::string> deviceID, std::optional<WelcomeNotice> remembered,
                                   Done done);
    void signInNow(std::optional<WelcomeNotice> remembered, Done done);
    // After the session signed out: the outbox items and web data go, then
    // the record; clears isSigningOut.
    void finishSignOut(Done done);
    void clearWebData(Done done);
    // The signed-out screen, once a sign-out is sure to go through, recorded
    // first; a record that cannot be written keeps the shell until the
    // keyring's part is done (`keyringDone`).
    void leaveShellForSignOut(bool keyringDone);
    // The welcome screen, with the outbox and waiting clients let go.
    void showWelcome();
    // The note of a kept sign-in, for a later start that cannot read the
    // keyring.
    void noteSignIn(const Computer& computer);
    void forgetSignIn();
    bool signInNoted() const;
    // What the outbox calls when a send found this device signed out.
    void signedOutAfterSend();
    // Signs the session out after a refusal of the computer and shows the
    // welcome screen with `notice` (the refusal's own when none), unless the
    // shell has gone or the owner's own sign-out began meanwhile.
    void signOutRefused(std::optional<std::string> notice);
    // Whether a refusal may still change the screen.
    bool takesRefusals() const { return phase_->isShell() && !*isSigningOut_; }

    AppEnvironment environment_;
    SendOutboxModel outbox_;
    WaitingClientsModel waiting_;
    ObservableProperty<AppPhase> phase_{AppPhase::launching()};
    ObservableProperty<bool> isSigningIn_{false};
    ObservableProperty<bool> isSigningOut_{false};
    ObservableProperty<std::optional<WelcomeNotice>, Announce::everySet> welcomeNotice_;
    ObservableProperty<std::optional<std::string>> signOutNotice_;
    ObservableProperty<ShellTab> selectedTab_{ShellTab::home};
    bool started_ = false;
    // The authorization the owner's sign-out under way is about.
    std::optional<std::string> signingOutDevice_;
    LifetimeToken lifetime_;
};

}  // namespace velmora
