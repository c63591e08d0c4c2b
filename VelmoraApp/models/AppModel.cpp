#include "VelmoraApp/models/AppModel.h"

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/runtime/MainThread.h"

namespace velmora {

namespace {

void finish(AppModel::Done& done) {
    if (done) {
        done();
    }
}

}  // namespace

std::optional<std::string> AppModel::noticeText(SignInFailure failure) {
    switch (failure) {
        case SignInFailure::unavailable:
            return "This build cannot sign in. Open your computer in a browser for now.";
        case SignInFailure::cancelled:
            return std::nullopt;
        case SignInFailure::noComputer:
            return "This account has no computer yet.";
        case SignInFailure::computerPending:
            return "Your computer is still being set up. Sign in again when it is ready.";
        case SignInFailure::computerFailed:
            return "Setup of your computer did not finish. Email " + std::string(supportAddress) + ".";
        case SignInFailure::unsupportedComputer:
            return "Your computer does not offer phone sign-in yet. Open it in a browser for now.";
        case SignInFailure::computerUnreachable:
            return "Your computer did not answer. Try again in a few minutes.";
        case SignInFailure::denied:
            return "This device was not approved.";
        case SignInFailure::failed:
            return "Sign-in did not finish. Try again.";
        case SignInFailure::keyringLocked:
            return "Sign-in did not finish because your keyring is locked.";
        case SignInFailure::keyringUnavailable:
            return "Sign-in did not finish because no keyring answered.";
    }
    return "Sign-in did not finish. Try again.";
}

std::string_view AppModel::noticeText(SignOutFailure failure) {
    switch (failure) {
        case SignOutFailure::keyringLocked:
            return "Sign-out did not finish because your keyring is locked.";
        case SignOutFailure::keyringUnavailable:
            return "Sign-out did not finish because no keyring answered.";
        case SignOutFailure::keyringFailed:
            return "Sign-out did not finish because your keyring did not delete your sign-in.";
    }
    return "Sign-out did not finish because no keyring answered.";
}

std::string AppModel::noticeText(KeyringReadFailure failure, bool signInKept) {
    std::string text;
    switch (failure) {
        case KeyringReadFailure::locked:
            text = "Velmora could not read your keyring because it is locked.";
            break;
        case KeyringReadFailure::unavailable:
            text = "Velmora could not read your keyring because no keyring answered.";
            break;
        case KeyringReadFailure::failed:
            text = "Velmora could not read your keyring.";
            break;
    }
    if (signInKept) {
        text += " Your sign-in is kept for the next start.";
    }
    return text;
}

AppModel::AppModel(AppEnvironment environment, Clock now, std::unique_ptr<OneShotTimer> expiryTimer)
    : environment_(std::move(environment)),
      outbox_(environment_.send, now),
      waiting_(environment_.waitingClients, environment_.reviewBrowser, now, std::move(expiryTimer)) {
    outbox_.onSignedOut = [this, watch = lifetime_.watch()] {
        // Later, from the loop: the outbox is in the middle of its run.
        postToMainLoop([this, watch] {
            if (watch.alive()) {
                signedOutAfterSend();
            }
        });
    };
    outbox_.onKeyringFailed = [this, watch = lifetime_.watch()] {
        postToMainLoop([this, watch] {
            if (watch.alive()) {
                keyringFailedSignIn();
            }
        });
    };
    waiting_.onKeyringFailed = [this] { keyringFailedSignIn(); };
}

void AppModel::start(Done done) {
    if (started_ || phase_->kind() != AppPhase::Case::launching) {
        return finish(done);
    }
    started_ = true;
    if (environment_.signOutRecord) {
        if (auto recorded = environment_.signOutRecord->read()) {
            return finishRecordedSignOut(std::move(recorded->deviceID), std::move(done));
        }
    }
    restoreAtStart(std::move(done));
}

void AppModel::restoreAtStart(Done done) {
    auto session = environment_.session;
    MainLoopTask::start(
        lifetime_.watch(),
        [session](std::stop_token) {
            assertNotMainThread();
            return session->storedComputer();
        },
        [this, session, done = std::move(done)](
            std::expected<std::optional<Computer>, KeyringReadFailure> stored) mutable {
            if (!stored) {
                // A restore would only wait for the same keyring again; the
                // item stays for a later start.
                if (phase_->kind() == AppPhase::Case::launching) {
                    // Whether there is a sign-in to keep, only an earlier
                    // start can tell; the note stays as it was.
                    showWelcome();
                    welcomeNotice_.set(WelcomeNotice::message(noticeText(stored.error(), signInNoted())));
                }
                return finish(done);
            }
            // The restore asks the keyring and the computer while the shell
            // is being built: the shell's pages wait for it in the session.
            MainLoopTask::start(
                lifetime_.watch(),
                [session](std::stop_token) {
                    assertNotMainThread();
                    return session->restore();
                },
                [this, done = std::move(done)](OwnerSessionState restored) mutable {
                    finishStart(restored, std::move(done));
                });
            if (*stored && phase_->kind() == AppPhase::Case::launching) {
                // The shell shows at once, before any network answer.
                apply(OwnerSessionState::signedIn(std::move(**stored)));
            }
        });
}

void AppModel::finishRecordedSignOut(std::optional<std::string> deviceID, Done done) {
    // The owner signed out before the last run ended: that authorization is
    // never restored, and what follows is no refusal of the computer.
    auto session = environment_.session;
    MainLoopTask::start(
        lifetime_.watch(),
        [this, session, deviceID = std::move(deviceID), watch = lifetime_.watch()](std::stop_token) {
            assertNotMainThread();
            // No prompt at a start: a keyring that cannot be read keeps the
            // record for the next one, and the welcome screen says why.
            return session->finishSignOut(deviceID, [this, watch] {
                postToMainLoop([this, watch] {
                    if (watch.alive()) {
                        showRecordedSignOut();
                    }
                });
            });
        },
        [this, done = std::move(done)](std::expected<RecordedSignOutEnd, SignOutFailure> result) mutable {
            if (!result) {
                showRecordedSignOut();
                isSigningOut_.set(false);
                welcomeNotice_.set(WelcomeNotice::message(std::string(noticeText(result.error()))));
                return finish(done);
            }
            if (*result == RecordedSignOutEnd::superseded) {
                // A later sign-in has replaced that authorization and
                // finished its sign-out first: only the record was left.
                environment_.signOutRecord->remove();
                return restoreAtStart(std::move(done));
            }
            showRecordedSignOut();
            finishSignOut(std::move(done));
        });
}

void AppModel::showRecordedSignOut() {
    if (phase_->kind() == AppPhase::Case::launching) {
        apply(OwnerSessionState::signedOut());
        isSigningOut_.set(true);
    }
}

void AppModel::finishSignOut(Done done) {
    outbox_.detach(true);
    clearWebData([this, watch = lifetime_.watch(), done = std::move(done)]() mutable {
        if (!watch.alive()) {
            return;
        }
        if (environment_.signOutRecord) {
            environment_.signOutRecord->remove();
        }
        isSigningOut_.set(false);
        finish(done);
    });
}

void AppModel::finishStart(const OwnerSessionState& restored, Done done) {
    const AppPhase now = *phase_;
    switch (now.kind()) {
        case AppPhase::Case::welcome:
            // The owner reached the welcome screen meanwhile (a sign-out).
            return finish(done);
        case AppPhase::Case::shell:
            if (restored.kind() == OwnerSessionState::Case::signedIn &&
                restored.computer()->origin == now.computer()->origin) {
                // Same computer: only its status changes; tab, outbox and
                // waiting clients stay as they are.
                phase_.set(AppPhase::shell(*restored.computer()));
                return finish(done);
            }
            if (*isSigningOut_) {
                // The sign-out under way decides what shows next.
                return finish(done);
            }
            break;
        case AppPhase::Case::launching:
            break;
    }
    apply(restored);
    if (restored.kind() == OwnerSessionState::Case::phoneRefused ||
        restored.kind() == OwnerSessionState::Case::keyringFailed) {
        return clearWebData(std::move(done));
    }
    finish(done);
}

void AppModel::apply(const OwnerSessionState& state) {
    signOutNotice_.set(std::nullopt);
    switch (state.kind()) {
        case OwnerSessionState::Case::signedIn: {
            const Computer& computer = *state.computer();
            noteSignIn(computer);
            selectedTab_.set(ShellTab::home);
            phase_.set(AppPhase::shell(computer));
            outbox_.attach(computer);
            waiting_.start(computer.origin);
            return;
        }
        case OwnerSessionState::Case::signedOut:
            forgetSignIn();
            showWelcome();
            return;
        case OwnerSessionState::Case::phoneRefused:
            forgetSignIn();
            outbox_.detach(false);
            waiting_.stop();
            welcomeNotice_.set(WelcomeNotice::message(std::string(phoneRefusedText)));
            phase_.set(AppPhase::welcome());
            return;
        case OwnerSessionState::Case::keyringFailed:
            // The item holds spent tokens: no later start may call it kept.
            forgetSignIn();
            outbox_.detach(false);
            waiting_.stop();
            welcomeNotice_.set(WelcomeNotice::message(std::string(keyringFailedText)));
            phase_.set(AppPhase::welcome());
            return;
    }
}

void AppModel::showWelcome() {
    outbox_.detach(false);
    waiting_.stop();
    phase_.set(AppPhase::welcome());
}

void AppModel::noteSignIn(const Computer& computer) {
    if (environment_.defaults && environment_.defaults->string(signedInKey) != computer.origin.text()) {
        environment_.defaults->setString(signedInKey, computer.origin.text());
    }
}

void AppModel::forgetSignIn() {
    if (environment_.defaults) {
        environment_.defaults->remove(signedInKey);
    }
}

bool AppModel::signInNoted() const {
    return environment_.defaults && environment_.defaults->string(signedInKey).has_value();
}

void AppModel::signIn(Done done) {
    if (phase_->kind() != AppPhase::Case::welcome || *isSigningIn_ || *isSigningOut_) {
        return finish(done);
    }
    std::optional<WelcomeNotice> remembered = *welcomeNotice_;
    isSigningIn_.set(true);
    welcomeNotice_.set(std::nullopt);
    if (environment_.signOutRecord) {
        if (auto recorded = environment_.signOutRecord->read()) {
            return finishSignOutBeforeSignIn(std::move(recorded->deviceID), std::move(remembered), std::move(done));
        }
    }
    signInNow(std::move(remembered), std::move(done));
}

void AppModel::finishSignOutBeforeSignIn(std::optional<std::string> deviceID,
                                         std::optional<WelcomeNotice> remembered, Done done) {
    // A sign-out left unfinished ends before another sign-in begins: its
    // grant revoked, its item, outbox items and web data gone.
    auto session = environment_.session;
    MainLoopTask::start(
        lifetime_.watch(),
        [session, deviceID = std::move(deviceID)](std::stop_token) {
            assertNotMainThread();
            return session->finishSignOut(deviceID, {});
        },
        [this, remembered = std::move(remembered),
         done = std::move(done)](std::expected<RecordedSignOutEnd, SignOutFailure> result) mutable {
            if (!result) {
                welcomeNotice_.set(WelcomeNotice::message(std::string(noticeText(result.error()))));
                isSigningIn_.set(false);
                return finish(done);
            }
            auto signIn = [this, remembered = std::move(remembered), done = std::move(done)]() mutable {
                environment_.signOutRecord->remove();
                signInNow(std::move(remembered), std::move(done));
            };
            if (*result == RecordedSignOutEnd::superseded) {
                return signIn();
            }
            outbox_.detach(true);
            clearWebData([watch = lifetime_.watch(), signIn = std::move(signIn)]() mutable {
                if (watch.alive()) {
                    signIn();
                }
            });
        });
}

void AppModel::signInNow(std::optional<WelcomeNotice> remembered, Done done) {
    auto session = environment_.session;
    MainLoopTask::start(
        lifetime_.watch(),
        [session](std::stop_token) {
            assertNotMainThread();
            return session->signIn();
        },
        [this, remembered = std::move(remembered),
         done = std::move(done)](std::expected<Computer, SignInFailure> result) mutable {
            if (result) {
                // A record that could not be removed earlier must not sign
                // this sign-in out at the next start.
                if (environment_.signOutRecord) {
                    environment_.signOutRecord->remove();
                }
                apply(OwnerSessionState::signedIn(std::move(*result)));
            } else if (result.error() == SignInFailure::cancelled) {
                if (remembered && remembered->kind() == WelcomeNotice::Case::phoneSignInUnavailable) {
                    welcomeNotice_.set(std::move(remembered));
                }
            } else {
                welcomeNotice_.set(WelcomeNotice::message(*noticeText(result.error())));
            }
            isSigningIn_.set(false);
            finish(done);
        });
}

void AppModel::signOut(Done done) {
    if (!phase_->isShell() || *isSigningOut_) {
        return finish(done);
    }
    const Computer shown = *phase_->computer();
    isSigningOut_.set(true);
    signingOutDevice_.reset();
    signOutNotice_.set(std::nullopt);
    auto session = environment_.session;
    MainLoopTask::start(
        lifetime_.watch(),
        [this, session, watch = lifetime_.watch()](std::stop_token) {
            assertNotMainThread();
            // The welcome screen shows before the computer has been told.
            return session->signOut(KeyringUnlock::ask, [this, watch](const std::optional<std::string>& deviceID) {
                postToMainLoop([this, watch, deviceID] {
                    if (watch.alive()) {
                        signingOutDevice_ = deviceID;
                        leaveShellForSignOut(false);
                    }
                });
            });
        },
        [this, shown, done = std::move(done)](std::expected<void, SignOutFailure> result) mutable {
            if (!result && result.error() == SignOutFailure::keyringFailed) {
                // The grant may be revoked, the item is not deleted: the
                // sign-out is left to the next start or sign-in, as its
                // record says, and the person reads why.
                leaveShellForSignOut(true);
                isSigningOut_.set(false);
                welcomeNotice_.set(WelcomeNotice::message(std::string(noticeText(result.error()))));
                return finish(done);
            }
            if (!result) {
                // Nothing was revoked or deleted: the shell stays as it was,
                // or comes back when the keyring turned away after the
                // welcome screen showed, on the tab that can sign out again.
                isSigningOut_.set(false);
                if (environment_.signOutRecord) {
                    environment_.signOutRecord->remove();
                }
                if (phase_->kind() == AppPhase::Case::welcome) {
                    apply(OwnerSessionState::signedIn(shown));
                }
                if (phase_->isShell()) {
                    selectedTab_.set(ShellTab::settings);
                    signOutNotice_.set(std::string(noticeText(result.error())));
                }
                return finish(done);
            }
            leaveShellForSignOut(true);
            finishSignOut(std::move(done));
        });
}

void AppModel::leaveShellForSignOut(bool keyringDone) {
    if (!phase_->isShell()) {
        return;
    }
    // Once the welcome screen has shown, no later start signs in with this
    // authorization, however this run ends. Without the record on disk the
    // shell stays until the keyring's part is done: the screen never says
    // signed out while a quit could still leave the person signed in.
    if (environment_.signOutRecord && !environment_.signOutRecord->write({.deviceID = signingOutDevice_}) &&
        !keyringDone) {
        return;
    }
    // The items stay until the session has really signed out: a keyring
    // that turns away brings the shell back with them.
    forgetSignIn();
    outbox_.detach(false);
    waiting_.stop();
    phase_.set(AppPhase::welcome());
}

void AppModel::signedOutAfterSend() { signOutRefused(std::string(signedOutAfterSendText)); }

void AppModel::computerRefusedDevice() { signOutRefused(std::nullopt); }

void AppModel::keyringFailedSignIn() {
    // The session has revoked what it could not keep and left the item as it
    // was: there is nothing to sign out.
    if (!takesRefusals()) {
        return;
    }
    apply(OwnerSessionState::keyringFailed());
    clearWebData({});
}

void AppModel::signOutRefused(std::optional<std::string> notice) {
    if (!takesRefusals()) {
        return;
    }
    auto session = environment_.session;
    MainLoopTask::start(
        lifetime_.watch(),
        [session](std::stop_token) {
            assertNotMainThread();
            // The computer refused this device: nothing to ask the person.
            (void)session->signOut(KeyringUnlock::never, {});
        },
        [this, notice = std::move(notice)]() mutable {
            // The owner's own sign-out, begun meanwhile, says nothing of a
            // refusal.
            if (!takesRefusals()) {
                return;
            }
            apply(OwnerSessionState::phoneRefused());
            if (notice) {
                welcomeNotice_.set(WelcomeNotice::message(std::move(*notice)));
            }
            clearWebData({});
        });
}

void AppModel::clearWebData(Done done) {
    if (!environment_.clearWebData) {
        return finish(done);
    }
    environment_.clearWebData(done ? std::move(done) : Done([] {}));
}

std::optional<Url> AppModel::signInGuidanceURL() const {
    const auto& notice = *welcomeNotice_;
    if (!notice || notice->kind() != WelcomeNotice::Case::phoneSignInUnavailable || !environment_.controlOrigin) {
        return std::nullopt;
    }
    const Url root = environment_.controlOrigin->url();
    return root.withPath(root.path() + "login");
}

}  // namespace velmora
