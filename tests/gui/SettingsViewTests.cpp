// The settings screen over a real application model signed in to the fake
// computer through the live transport and the test environment's keyring.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include "VelmoraApp/models/AppModel.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/ui/settings/SettingsView.h"
#include "VelmoraApp/ui/settings/WaitingClientsSection.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/session/StoredAuthorization.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/FakeApprovals.h"
#include "tests/support/FakeOwnerServers.h"
#include "tests/support/FormSubmittingAuthenticator.h"
#include "tests/support/HeldSender.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/OwnerKeyring.h"
#include "tests/support/ScreenReading.h"
#include "tests/support/ScreenTest.h"
#include "tests/support/TestKeyring.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;
using ::testing::ElementsAre;

namespace {

// The widget of that name in any window of the process (dialogs included).
Gtk::Widget* findShown(const std::string& name) {
    // Hidden windows are skipped, so a dialog that was dismissed but still exists counts as gone.
    // Callers rely on this: a null result after Cancel means that the question is no longer on
    // screen. If two visible windows hold the name, the first in toplevel order wins.
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window->get_visible()) {
            continue;
        }
        if (auto* found = findNamed(*window, name)) {
            return found;
        }
    }
    return nullptr;
}

std::string labelText(Gtk::Widget* widget) {
    // A null or non-label widget records a failure and yields an empty string, so the comparison
    // in the caller fails as well instead of crashing.
    auto* label = dynamic_cast<Gtk::Label*>(widget);
    EXPECT_NE(label, nullptr);
    return label ? std::string(label->get_text()) : std::string();
}

// A computer page as the settings screen sees it: what it was asked to show,
// the reload requests it got, and its callbacks for the test to call.
struct RecordedPage {
    // Moved in from the view when it opens the page. Tests play the page's part by calling the
    // callbacks stored here, such as onLeave or dismiss.
    SettingsView::ComputerPageRequest request;
    // Holds the counter values passed to the page, in order of arrival, not a number of reloads.
    std::vector<int> reloads;
};

// A test may set the waiting clients first, then calls signIn, optionally addOutboxItems, then
// makeView and show. signIn has to come before the others because they dereference the model, its
// computer or the store.
class SettingsViewTest : public ScreenTest {
protected:
    void TearDown() override {
        // The order matters: the view is built over the model, so it goes first. The wait then
        // lets background workers end, and the last pass runs what they posted to the main loop.
        // The servers, the folder and the recording vectors are fixture members, so they still
        // exist while that late work runs.
        closeWindow();
        view_.reset();
        model_.reset();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    // Saves an outbox item for the signed-in computer.
    void addOutboxItem(const std::string& id) {
        const auto payload = folder_ / ("payload-" + id);
        writeFile(payload, "bytes of " + id);
        const auto draft = SendDraft::make(id, servers_.computer.origin(), "notes.txt", 8 + 32, std::string(64, '0'),
                                           SendDraft::Kind::file, Date{1'700'000'000});
        // A failed assertion here leaves just this helper, which is why addOutboxItems wraps the
        // call in ASSERT_NO_FATAL_FAILURE. The store is empty after signIn(false), so this helper
        // may be used only after a sign-in with sending.
        ASSERT_TRUE(store_->save(draft, payload));
    }

    // Saves an outbox item for each id and has the outbox read them, as
    // when the settings screen opens over a closed outbox.
    void addOutboxItems(const std::vector<std::string>& ids) {
        for (const auto& id : ids) ASSERT_NO_FATAL_FAILURE(addOutboxItem(id));
        // The item was written straight to the store, behind the model's back, so the outbox shows
        // it only after reading again. Closing the sheet afterwards gives tests a known starting
        // point for checking that the outbox row opens it.
        model_->outbox().reload();
        model_->outbox().setPresented(false);
    }

    // The application model, launched and signed in to the fake computer.
    void signIn(bool canSend = true) {
        AppConfiguration configuration;
        configuration.runtimeMode = RuntimeMode::live(servers_.configuration());
        configuration.appVersion = "2.1 (40)";
        configuration.appGroup = "group.settings";
        // Composes the environment from the fake servers' transport, the system keychain client
        // and small local callbacks. clearWebData reports through the main loop instead of calling
        // back at once, so its completion arrives in a later pass.
        auto environment = AppEnvironment::compose(
            configuration,
            AppEnvironment::Platform{
                .transport = servers_.transport,
                .keychain = std::make_shared<SystemKeychainClient>(),
                .makeAuthenticator = [this] { return std::make_shared<FormSubmittingAuthenticator>(servers_.transport); },
                .reviewBrowser = std::make_shared<velmora::testing::RecordingReviewBrowser>(),
                .clearWebData = [](std::move_only_function<void()> done) { postToMainLoop(std::move(done)); },
                .deviceName = [] { return std::optional<std::string>("Test Mac"); },
                .now = Date::now,
                .pause = ComputerSender::sleepingPause(),
            });
        if (canSend) {
            ASSERT_TRUE(environment.send.has_value());
            // The store is copied out before emplace, which destroys the old value first; a
            // reference into that value would dangle. The copy also lets addOutboxItem save items
            // where the model's outbox will read them.
            store_ = environment.send->store;
            environment.send.emplace(*store_, std::make_shared<HeldSender>());
        } else {
            // With no send part in the environment, the settings screen has no outbox section to
            // build.
            environment.send.reset();
        }
        // The environment is moved into the model, so changes to its send part must be made before
        // this line.
        model_ = std::make_unique<AppModel>(std::move(environment));
        bool done = false;
        model_->start([&] { done = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
        // Without this reset the second wait would end at once on the flag left by start, and the
        // checks below would run before the sign-in had finished.
        done = false;
        model_->signIn([&] { done = true; });
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return done; }));
        // Both are preconditions for the tests: signedInComputer dereferences the phase's
        // computer, and the sign-out tests compare against the tokens now in the keyring.
        ASSERT_TRUE(model_->phase()->isShell());
        ASSERT_TRUE(OwnerKeyring::stored().has_value());
    }

    // Dereferences without a check, so it is valid only while the model is signed in.
    const Computer& signedInComputer() const { return *model_->phase()->computer(); }

    // The view as the shell builds it, with the real waiting-clients
    // section and recording stand-ins for the computer pages.
    SettingsView& makeView() {
        const Computer& computer = signedInComputer();
        // The view's callbacks append to the fixture's vectors, which lets a test check both what
        // was reported and in which order. commands_ gives the view its starting counters; later
        // values reach it through bump.
        view_ = std::make_unique<SettingsView>(
            *model_, computer, WebNavigationPolicy(computer.origin, model_->environment().controlOrigin),
            [this](WebSessionEnd end) { sessionEnds_.push_back(end); },
            [this](const Url& address) { openedInHome_.push_back(address.text()); }, commands_,
            [this](PageCommandState state) { reported_.push_back(state); },
            SettingsView::Parts{
                .waitingSection = [](WaitingClientsModel& waiting) -> std::unique_ptr<Gtk::Widget> {
                    return std::make_unique<WaitingClientsSection>(waiting);
                },
                .computerPage =
                    [this](SettingsView::ComputerPageRequest request) {
                        // Taken before the push, so the widget's name and the reload callback
                        // refer to the same entry. Entries are not removed when a page closes:
                        // after two pages were opened and closed, the next one is pages_[2] and
                        // its widget is test-page-2.
                        auto index = pages_.size();
                        // Each record sits behind its own pointer, so a reference to
                        // pages_[0]->request stays valid when opening another page makes the
                        // vector grow.
                        pages_.push_back(std::make_unique<RecordedPage>(RecordedPage{std::move(request), {}}));
                        auto widget = std::make_unique<Gtk::Label>("page");
                        widget->set_name("test-page-" + std::to_string(index));
                        return SettingsView::ComputerPageSlot{
                            .widget = std::move(widget),
                            .reloadRequestChanged = [this, index](int value) { pages_[index]->reloads.push_back(value); },
                        };
                    },
            });
        return *view_;
    }

    void show(int width = 720, int height = 900) {
        // Needs makeView first. The assertion ends only this helper, hence the
        // ASSERT_NO_FATAL_FAILURE around the calls.
        ASSERT_TRUE(present(*view_, {.title = "Settings", .width = width, .height = height}));
    }

    Gtk::Widget& named(const std::string& name) {
        // Searches inside the settings view alone; dialogs are separate windows and need
        // findShown. A test that expects a widget to be absent must call findNamed itself, because
        // a miss here is recorded as a failure.
        auto* widget = findNamed(*view_, name);
        EXPECT_NE(widget, nullptr) << name;
        // Gives the function something to return by reference when the name is missing, so the
        // test goes on to report its failure instead of dereferencing null.
        static Gtk::Label missing;
        return widget ? *widget : missing;
    }

    void click(const std::string& name) {
        // Visible windows come first so that buttons in a dialog are found; the view is the
        // fallback when it is not in a visible window.
        auto* button = dynamic_cast<Gtk::Button*>(findShown(name));
        if (!button && view_) button = dynamic_cast<Gtk::Button*>(findNamed(*view_, name));
        ASSERT_NE(button, nullptr) << name;
        // Emits the signal directly, with no pointer event. An insensitive button would still run
        // its handlers, so a test that cares about sensitivity has to check it separately.
        g_signal_emit_by_name(button->gobj(), "clicked");
        MainLoopPump::runPending();
    }

    void bump(int PageRequests::*counter) {
        // A request is a change in a counter, not a flag to clear. The first bump of reload takes
        // it from 0 to 1, and the page on top receives the value 1. The whole set is passed each
        // time, with the other counters unchanged.
        commands_.*counter += 1;
        view_->setCommands(commands_);
        MainLoopPump::runPending();
    }

    SendTestFolder folder_;
    FakeOwnerServers servers_;
    // Built from servers_.computer, so it must stay declared after servers_.
    FakeApprovals approvals_{servers_.computer};
    // Empty until signIn(true) fills it, and it stays empty when sending is off.
    std::optional<SendOutboxStore> store_;
    std::unique_ptr<AppModel> model_;

    // The shell's side of the counters. They keep rising for the whole test, including when no
    // page is open to act on them.
    PageRequests commands_;
    std::vector<PageCommandState> reported_;
    std::vector<std::string> openedInHome_;
    std::vector<WebSessionEnd> sessionEnds_;
    std::vector<std::unique_ptr<RecordedPage>> pages_;
    std::unique_ptr<SettingsView> view_;
};

TEST_F(SettingsViewTest, ShowsTheComputerItsWaitingClientsTheOutboxAndThisMachinesVersion) {
    approvals_.setWaiting({{"Desk", 600}, {"Studio <b>phone</b>", 300}});
    ASSERT_NO_FATAL_FAILURE(signIn());
    addOutboxItems({std::string(32, 'a')});
    makeView();
    ASSERT_NO_FATAL_FAILURE(show());

    EXPECT_EQ(labelText(&named("velmora-settings-computer-host")), servers_.computer.host());
    EXPECT_EQ(labelText(&named("velmora-settings-computer-details")), "owner@example.test");
    // This reference is used again after setComputer below, so the test also requires the view to
    // update the label in place and not replace it.
    auto& status = named("velmora-settings-computer-status-text");
    EXPECT_EQ(labelText(&status), "Running");
    EXPECT_TRUE(status.has_css_class(DesignTokens::colorClass(Palette::positive)));
    for (const char* row : {"velmora-settings-computer-settings", "velmora-settings-client-access"}) {
        EXPECT_TRUE(named(row).get_mapped()) << row;
    }
    EXPECT_EQ(labelText(&named("velmora-settings-outbox-title")), "1 waiting on this device");
    EXPECT_EQ(labelText(&named("velmora-settings-app-version")), "2.1 (40)");
    EXPECT_TRUE(named("velmora-sign-out").get_mapped());

    // The waiting clients arrive from the computer; a label stays text.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model_->waiting().clientList().size() == 2; }));
    // A separate wait from the one for the list: the model can have its clients before the
    // section's header is mapped.
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        auto* header = findNamed(*view_, "velmora-waiting-section");
        return header && header->get_mapped();
    }));
    // Row labels are named by client id, not by position, so the id is looked up first. Index 1 is
    // the second client set above, whose label contains markup that must appear literally.
    const auto& clients = model_->waiting().clientList();
    EXPECT_EQ(labelText(&named("velmora-waiting-label-" + std::to_string(clients[1].id))), "Studio <b>phone</b>");

    // A newer state of the computer redraws the row.
    Computer later = signedInComputer();
    later.status = Computer::Status::unreachable;
    later.storageSummary = "12 GB free";
    later.softwareVersion = "2.4.1";
    view_->setComputer(later);
    EXPECT_EQ(labelText(&status), "Not answering");
    EXPECT_FALSE(status.has_css_class(DesignTokens::colorClass(Palette::positive)));
    // The details join the parts that are present with a middle dot. At sign-in there was just the
    // owner's address; with storage and version set, the same line has three parts.
    EXPECT_EQ(labelText(&named("velmora-settings-computer-details")),
              "owner@example.test \u00B7 12 GB free \u00B7 Velmora 2.4.1");
}

TEST_F(SettingsViewTest, TheWaitingClientsAreFetchedAgainEachTimeTheFormComesOnScreen) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeView();
    // Read after the view is built, so the increase checked below comes from showing the form and
    // not from anything done during construction.
    const auto before = model_->waiting().generation();
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(model_->waiting().generation(), before + 1);
    EXPECT_TRUE(model_->waiting().clientList().empty());
    EXPECT_FALSE(named("velmora-waiting-section").get_mapped());

    // A client asks while a computer page is open: back on the form, it shows.
    click("velmora-settings-computer-settings");
    // The form must really leave the screen first; otherwise going back would not count as coming
    // on screen again. Opening the page leaves the generation at before + 1, and the return takes
    // it to before + 2.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !named("velmora-settings-form").get_mapped(); }));
    EXPECT_EQ(model_->waiting().generation(), before + 1);
    approvals_.setWaiting({{"Desk", 600}});
    bump(&PageRequests::back);
    EXPECT_EQ(model_->waiting().generation(), before + 2);
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return named("velmora-waiting-section").get_mapped(); }));
}

TEST_F(SettingsViewTest, ComputerPagesOnTheStackDecideBackAndReload) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeView();
    EXPECT_TRUE(reported_.empty()) << "nothing before the view is shown";
    ASSERT_NO_FATAL_FAILURE(show());
    // Showing the view gives exactly one report. The first value tells whether there is a page to
    // go back from, the second whether the page on top can reload.
    EXPECT_THAT(reported_, ElementsAre(PageCommandState{false, false}));

    click("velmora-settings-computer-settings");
    EXPECT_THAT(view_->path(), ElementsAre(ComputerPage::settings));
    EXPECT_EQ(reported_.back(), (PageCommandState{true, false}));
    ASSERT_EQ(pages_.size(), 1u);
    // Kept across the opening of a second page, which is valid because the record does not move.
    const auto& first = pages_[0]->request;
    EXPECT_EQ(first.page, ComputerPage::settings);
    EXPECT_EQ(first.document, HomeDocument::remote(*Url::parse(servers_.computer.url("/_system"))));
    EXPECT_EQ(first.policy.ownerOrigin(), signedInComputer().origin);
    EXPECT_EQ(first.opener.session, model_->environment().session);
    EXPECT_TRUE(named("test-page-0").get_mapped());
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return !named("velmora-settings-form").get_mapped(); }));
    first.onSessionEnd(WebSessionEnd::ownerSignedOut);
    EXPECT_THAT(sessionEnds_, ElementsAre(WebSessionEnd::ownerSignedOut));

    first.onCanReloadChange(true);
    EXPECT_EQ(reported_.back(), (PageCommandState{true, true}));

    // A second page: reload requests go to the page on top only.
    click("velmora-settings-client-access");
    ASSERT_EQ(pages_.size(), 2u);
    // No reload has been asked for yet, so the page starts at 0. The bump then sends 1 to this
    // page and nothing to the one beneath it.
    EXPECT_EQ(pages_[1]->request.reloadRequest, 0);
    bump(&PageRequests::reload);
    EXPECT_THAT(pages_[1]->reloads, ElementsAre(1));
    EXPECT_TRUE(pages_[0]->reloads.empty());

    // Back takes only the top page off; with none, nothing happens.
    bump(&PageRequests::back);
    EXPECT_THAT(view_->path(), ElementsAre(ComputerPage::settings));
    EXPECT_TRUE(named("test-page-0").get_mapped());
    bump(&PageRequests::back);
    EXPECT_TRUE(view_->path().empty());
    // The earlier page said it could reload, yet with an empty stack the report is false for both
    // values.
    EXPECT_EQ(reported_.back(), (PageCommandState{false, false}));
    // Remembers the count to prove that back and reload on an empty stack add no report. The
    // reload counter still goes up here, from 1 to 2, which the next page's request shows.
    const auto reports = reported_.size();
    bump(&PageRequests::back);
    bump(&PageRequests::reload);
    EXPECT_TRUE(view_->path().empty());
    EXPECT_EQ(reported_.size(), reports);
    EXPECT_TRUE(named("velmora-settings-form").get_mapped());

    // The page's last reload ability holds for the next page until it says
    // otherwise; a new page starts from the shell's current counter.
    click("velmora-settings-computer-settings");
    EXPECT_EQ(reported_.back(), (PageCommandState{true, true}));
    // Two reloads have been asked for by now, one with a page on top and one with none. The new
    // page gets 2 as its starting value, so it does not mistake the earlier requests for a new
    // one.
    EXPECT_EQ(pages_[2]->request.reloadRequest, 2);
    pages_[2]->request.onCanReloadChange(false);
    EXPECT_EQ(reported_.back(), (PageCommandState{true, false}));

    // Its own back button closes it.
    pages_[2]->request.dismiss();
    // The path is waited for here instead of checked at once, so the view may finish closing the
    // page in a later pass of the main loop.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return view_->path().empty(); }));
    EXPECT_EQ(reported_.back(), (PageCommandState{false, false}));
}

TEST_F(SettingsViewTest, APageLeavingTheSystemPagesEmptiesTheStackThenOpensInHome) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeView();
    ASSERT_NO_FATAL_FAILURE(show());
    click("velmora-settings-computer-settings");
    click("velmora-settings-client-access");
    ASSERT_EQ(pages_.size(), 2u);
    const std::string away = servers_.computer.url("/files/report.pdf");
    pages_[1]->request.onLeave(*Url::parse(away));
    // Waits for the address to reach Home, then checks the stack. By that time both pages must be
    // gone, although only the upper one asked to leave.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !openedInHome_.empty(); }));
    EXPECT_THAT(openedInHome_, ElementsAre(away));
    EXPECT_TRUE(view_->path().empty());
    EXPECT_EQ(reported_.back(), (PageCommandState{false, false}));
    EXPECT_TRUE(named("velmora-settings-form").get_mapped());
}

TEST_F(SettingsViewTest, TheOutboxRowAndTheSignOutMessageCountWhatWaits) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeView();
    ASSERT_NO_FATAL_FAILURE(show());
    struct Step {
        // Items added on top of those from earlier steps. The steps add 0, 1 and 2 items, so the
        // rows and messages speak of 0, 1 and 3.
        std::vector<std::string> add;
        const char* row;
        const char* message;
    };
    const Step steps[] = {
        {{}, "Nothing waiting", "This device stops opening your computer until you sign in again."},
        {{std::string(32, 'a')}, "1 waiting on this device", "The item waiting to send will be removed from this device."},
        {{std::string(32, 'b'), std::string(32, 'c')},
         "3 waiting on this device",
         "The 3 items waiting to send will be removed from this device."},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        addOutboxItems(step.add);
        EXPECT_EQ(labelText(&named("velmora-settings-outbox-title")), step.row);

        click("velmora-sign-out");
        auto* dialog = dynamic_cast<Gtk::MessageDialog*>(findShown("velmora-settings-sign-out-dialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(std::string(dialog->property_text().get_value()), "Sign out of " + servers_.computer.host() + "?");
        // The host is part of the question's text, so it has to be shown as plain text and not
        // parsed as markup.
        EXPECT_FALSE(dialog->property_use_markup().get_value());
        EXPECT_EQ(std::string(dialog->property_secondary_text().get_value()), step.message);
        click("velmora-settings-sign-out-cancel");
        EXPECT_FALSE(view_->isConfirmingSignOut());
    }

    // The row opens the outbox sheet.
    EXPECT_FALSE(model_->outbox().isPresented());
    click("velmora-send-open");
    EXPECT_TRUE(model_->outbox().isPresented());
    EXPECT_EQ(model_->outbox().items().size(), 3u);
}

TEST_F(SettingsViewTest, WithoutSendingThereIsNoOutboxSection) {
    ASSERT_NO_FATAL_FAILURE(signIn(false));
    makeView();
    ASSERT_NO_FATAL_FAILURE(show());
    // Uses findNamed directly, since named would record the expected absence as a failure.
    EXPECT_EQ(findNamed(*view_, "velmora-send-open"), nullptr);
    EXPECT_EQ(findNamed(*view_, "velmora-settings-outbox-section"), nullptr);
    EXPECT_TRUE(named("velmora-settings-app-version").get_mapped());
}

TEST_F(SettingsViewTest, SignOutAsksFirstCancelKeepsTheSessionAndConfirmingEndsIt) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeView();
    ASSERT_NO_FATAL_FAILURE(show());
    // The tokens from before any click. They serve as the reference for both outcomes: unchanged
    // and still accepted after cancelling, removed and refused after confirming.
    const auto tokens = OwnerKeyring::stored();
    ASSERT_TRUE(tokens.has_value());

    // Cancel, or closing the dialog, leaves everything as it was.
    for (const bool byClosing : {false, true}) {
        click("velmora-sign-out");
        EXPECT_TRUE(view_->isConfirmingSignOut());
        auto* dialog = dynamic_cast<Gtk::MessageDialog*>(findShown("velmora-settings-sign-out-dialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->get_modal());
        EXPECT_EQ(dialog->get_transient_for(), window_.get());
        // Cancel on the left with the focus, Sign Out on the right.
        auto* cancel = findShown("velmora-settings-sign-out-cancel");
        auto* signOut = findShown("velmora-sign-out-confirm");
        ASSERT_NE(cancel, nullptr);
        ASSERT_NE(signOut, nullptr);
        // Positions mean nothing until layout has given both buttons a size, so the comparison
        // waits for non-zero widths.
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return cancel->get_width() > 0 && signOut->get_width() > 0; }));
        double cancelX = 0, signOutX = 0, y = 0;
        // Both origins are translated into the dialog's coordinates; the buttons' own coordinates
        // could not be compared with each other.
        ASSERT_TRUE(cancel->translate_coordinates(*dialog, 0, 0, cancelX, y));
        ASSERT_TRUE(signOut->translate_coordinates(*dialog, 0, 0, signOutX, y));
        EXPECT_LT(cancelX, signOutX);
        // The dialog's own focus: the window may not be active yet.
        EXPECT_EQ(dialog->get_focus(), cancel);
        if (byClosing) {
            dialog->close();
            MainLoopPump::runPending();
        } else {
            click("velmora-settings-sign-out-cancel");
        }
        EXPECT_FALSE(view_->isConfirmingSignOut());
        EXPECT_EQ(findShown("velmora-settings-sign-out-dialog"), nullptr);
    }
    MainLoopPump::runPending();
    EXPECT_TRUE(model_->phase()->isShell());
    EXPECT_FALSE(*model_->isSigningOut());
    EXPECT_EQ(OwnerKeyring::stored(), tokens);
    EXPECT_TRUE(servers_.computer.acceptsRefreshToken(tokens->refreshToken));

    // Confirming: the welcome screen comes first, then the computer forgets
    // this device and so does the keyring.
    click("velmora-sign-out");
    auto* confirm = dynamic_cast<Gtk::Button*>(findShown("velmora-sign-out-confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->get_label(), "Sign Out");
    EXPECT_TRUE(confirm->has_css_class("destructive-action"));
    click("velmora-sign-out-confirm");
    EXPECT_FALSE(view_->isConfirmingSignOut());
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return *model_->phase() == AppPhase::welcome(); }));
    // The welcome phase appears while the sign-out is still running. The keyring and the computer
    // can be checked only after this second wait.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !*model_->isSigningOut(); }));
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
    EXPECT_FALSE(servers_.computer.acceptsRefreshToken(tokens->refreshToken));
}

// The test bus has no prompter: the unlock prompt the sign-out asks for is
// dismissed at once, as if the person had closed it, and the keyring stays
// locked. Nothing may be revoked, deleted or left: the shell stays and says why.
TEST_F(SettingsViewTest, SignOutWithTheKeyringLockedKeepsTheSessionAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    addOutboxItems({std::string(32, 'k')});
    makeView();
    ASSERT_NO_FATAL_FAILURE(show());
    const auto tokens = OwnerKeyring::stored();
    ASSERT_TRUE(tokens.has_value());
    EXPECT_FALSE(named("velmora-settings-sign-out-notice").get_visible());
    // Locked only now, because signing in had to store the tokens and the test had to read them
    // first.
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());

    click("velmora-sign-out");
    click("velmora-sign-out-confirm");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !*model_->isSigningOut(); }));
    MainLoopPump::runPending();
    EXPECT_TRUE(model_->phase()->isShell());
    auto& notice = named("velmora-settings-sign-out-notice");
    EXPECT_TRUE(notice.get_mapped());
    EXPECT_EQ(labelText(&notice), "Sign-out did not finish because your keyring is locked.");
    // The button has to be usable again, since the retry further down goes through the same
    // dialog.
    EXPECT_TRUE(named("velmora-sign-out").get_sensitive());
    EXPECT_EQ(model_->outbox().waitingCount(), 1);
    EXPECT_TRUE(servers_.computer.acceptsRefreshToken(tokens->refreshToken)) << "not revoked";
    EXPECT_EQ(TestKeyring::defaultCollectionIsLocked(), true);
    auto shot = WidgetSnapshot::take(*view_);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / "settings-sign-out-keyring-locked.png"));

    // The item is still there; once the keyring is unlocked, signing out
    // works and the notice goes with the shell.
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    // The stored tokens are compared only after unlocking. Together with the accepted refresh
    // token above, this shows that the failed attempt changed neither side.
    EXPECT_EQ(OwnerKeyring::stored(), tokens);
    click("velmora-sign-out");
    click("velmora-sign-out-confirm");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return *model_->phase() == AppPhase::welcome(); }));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !*model_->isSigningOut(); }));
    EXPECT_EQ(*model_->signOutNotice(), std::nullopt);
    EXPECT_EQ(OwnerKeyring::stored(), std::nullopt);
    EXPECT_FALSE(servers_.computer.acceptsRefreshToken(tokens->refreshToken));
}

// What a screen reader hears: every button of the form and of the sign-out
// question by its own words, once.
TEST_F(SettingsViewTest, EveryControlIsNamedByWhatItShows) {
    approvals_.setWaiting({{"Desk", 600}});
    ASSERT_NO_FATAL_FAILURE(signIn());
    addOutboxItems({std::string(32, 'a')});
    makeView();
    ASSERT_NO_FATAL_FAILURE(show());
    // Waits for the client's row so that its review button is among the controls checked below.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return findShown("velmora-waiting-review-0") != nullptr; }));
    EXPECT_THAT(accessible::unnamedControls(*view_), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(*view_), ::testing::IsEmpty());
    EXPECT_TRUE(accessible::labelProperty(named("velmora-sign-out").gobj()) == std::optional<std::string>("Sign Out"));

    click("velmora-sign-out");
    auto* dialog = dynamic_cast<Gtk::Window*>(findShown("velmora-settings-sign-out-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_THAT(accessible::unnamedControls(*dialog), ::testing::IsEmpty());
    click("velmora-settings-sign-out-cancel");
}

// The waiting clients' header looks like the headers of the other sections,
// and a computer with nothing to say under its host leaves no blank line.
TEST_F(SettingsViewTest, SectionHeadersMatchAndAnEmptyDetailsLineIsNotShown) {
    approvals_.setWaiting({{"Desk", 600}});
    ASSERT_NO_FATAL_FAILURE(signIn());
    makeView();
    // A copy with the owner's address, storage and version removed, which leaves nothing for the
    // details line. It is set before the view is shown, so the first layout already lacks that
    // line.
    Computer bare = signedInComputer();
    bare.ownerEmail.clear();
    bare.storageSummary.reset();
    bare.softwareVersion.reset();
    view_->setComputer(bare);
    ASSERT_NO_FATAL_FAILURE(show(640, 700));
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        auto* header = findNamed(*view_, "velmora-waiting-section");
        return header && header->get_mapped();
    }));
    // The heights compared below are valid only after frames have been laid out.
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*view_));
    Gtk::Widget& waitingHeader = named("velmora-waiting-section");
    Gtk::Widget* computerHeader = named("velmora-settings-computer-section").get_first_child();
    ASSERT_NE(computerHeader, nullptr);
    EXPECT_EQ(labelText(computerHeader), "Your computer");
    for (const std::string& style :
         {std::string(SettingsView::sectionHeaderClass), DesignTokens::colorClass(Palette::secondaryInk)}) {
        EXPECT_TRUE(computerHeader->has_css_class(style)) << style;
        EXPECT_TRUE(waitingHeader.has_css_class(style)) << style;
    }
    EXPECT_EQ(waitingHeader.get_height(), computerHeader->get_height());

    EXPECT_FALSE(named("velmora-settings-computer-details").get_visible());
    // The row's spoken name is the host and the status alone, with no empty part or trailing
    // separator for the missing details.
    EXPECT_TRUE(accessible::labelProperty(named("velmora-settings-computer").gobj()) ==
                std::optional<std::string>(servers_.computer.host() + ", Running"));
    EXPECT_TRUE(WidgetSnapshot::take(*view_)->savePng(WidgetSnapshot::artifactsDirectory() /
                                                      "settings-bare-computer.png"));

    // Starts from the bare computer and adds a single part, which is enough to bring the details
    // line back.
    Computer later = bare;
    later.storageSummary = "12 GB free";
    view_->setComputer(later);
    EXPECT_TRUE(named("velmora-settings-computer-details").get_visible());
}

// The screen reads in both appearances, and so does its confirmation; the
// pictures are kept for a person to look at.
TEST_F(SettingsViewTest, TheScreenAndTheConfirmationRead) {
    approvals_.setWaiting({{"Desk", 600}, {"Studio phone", 300}});
    ASSERT_NO_FATAL_FAILURE(signIn());
    addOutboxItems({std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c')});
    makeView();
    Computer later = signedInComputer();
    later.storageSummary = "412 GB free";
    later.softwareVersion = "2.4.1";
    view_->setComputer(later);
    ASSERT_NO_FATAL_FAILURE(show(640, 860));
    // The clients must have arrived before the pictures are taken, or the section would be missing
    // from them.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return model_->waiting().clientList().size() == 2; }));

    ASSERT_NO_FATAL_FAILURE(expectReadsInBothAppearances(*view_, "settings", 10));
    // The check before this goes through both appearances, so the light one is set explicitly to
    // give the dialog's picture a known state.
    ASSERT_TRUE(switchAppearance(Appearance::light));
    click("velmora-sign-out");
    auto* dialog = dynamic_cast<Gtk::Window*>(findShown("velmora-settings-sign-out-dialog"));
    ASSERT_NE(dialog, nullptr);
    // The dialog is its own window, so it needs its own picture; one of the view would not contain
    // it.
    auto shot = WidgetSnapshot::take(*dialog);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(ScreenReading::everyLabelReads(*shot, *dialog));
    EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / "settings-sign-out.png"));
    click("velmora-settings-sign-out-cancel");
}

}  // namespace
