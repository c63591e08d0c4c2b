/*
 * Compares the text, identifiers and flags that SettingsContent returns with fixed expected
 * values. The calls are static and the tests share just one constant origin, so there is no
 * fixture and no order between them. Tables hold the cases where the wording depends on which
 * parts are present or on a count, and the name or count streamed after a check tells which row
 * failed. A changed word, separator or identifier fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "VelmoraApp/models/SettingsContent.h"

using namespace velmora;

namespace {

// The parse result is dereferenced unchecked, so this literal must stay a valid origin. Its port
// matters: the sign-out title below must show box.example without 8443.
const WebOrigin box = *WebOrigin::parse("https://box.example:8443");

TEST(SettingsContentTest, DetailsTakeTheEmailAlwaysAndTheOtherPartsWhenPresent) {
    struct Case {
        const char* name;
        Computer computer;
        std::string details;
    };
    // An absent part brings no separator, so the version-only row has one dot and not two. An
    // empty e-mail still counts as a part, which is why its line starts with the separator.
    const Case cases[] = {
        {"e-mail alone", Computer(box, "owner@example.com", Computer::Status::running), "owner@example.com"},
        {"all three", Computer(box, "owner@example.com", Computer::Status::running, "12 GB free", "2.4.1"),
         "owner@example.com \u00B7 12 GB free \u00B7 Velmora 2.4.1"},
        {"version only", Computer(box, "owner@example.com", Computer::Status::running, std::nullopt, "2.4.1"),
         "owner@example.com \u00B7 Velmora 2.4.1"},
        {"empty e-mail still leads", Computer(box, "", Computer::Status::running, "12 GB free"), " \u00B7 12 GB free"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsContent::detailsLine(c.computer), c.details) << c.name;
    }
}

TEST(SettingsContentTest, StatusTextsAndOnlyRunningIsPositive) {
    EXPECT_EQ(SettingsContent::statusText(Computer::Status::running), "Running");
    EXPECT_EQ(SettingsContent::statusText(Computer::Status::unreachable), "Not answering");
    EXPECT_EQ(SettingsContent::statusText(Computer::Status::checking), "Checking\u2026");
    EXPECT_TRUE(SettingsContent::statusIsPositive(Computer::Status::running));
    EXPECT_FALSE(SettingsContent::statusIsPositive(Computer::Status::unreachable));
    EXPECT_FALSE(SettingsContent::statusIsPositive(Computer::Status::checking));
}

TEST(SettingsContentTest, WaitingCountsNameTheOutboxRowAndTheSignOutMessage) {
    struct Case {
        int waiting;
        const char* row;
        const char* message;
    };
    // Zero and one have wording of their own; from two on the number itself goes into the message,
    // as in "The 12 items".
    const Case cases[] = {
        {0, "Nothing waiting", "This device stops opening your computer until you sign in again."},
        {1, "1 waiting on this device", "The item waiting to send will be removed from this device."},
        {2, "2 waiting on this device", "The 2 items waiting to send will be removed from this device."},
        {12, "12 waiting on this device", "The 12 items waiting to send will be removed from this device."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsContent::outboxTitle(c.waiting), c.row) << c.waiting;
        EXPECT_EQ(SettingsContent::signOutMessage(c.waiting), c.message) << c.waiting;
    }
    EXPECT_EQ(SettingsContent::signOutTitle(Computer(box, "", Computer::Status::checking)),
              "Sign out of box.example?");
}

TEST(SettingsContentTest, PagesAndCommandState) {
    EXPECT_EQ(SettingsContent::pageIdentifier(ComputerPage::settings), "velmora-settings-computer-settings");
    EXPECT_EQ(SettingsContent::pageIdentifier(ComputerPage::clientAccess), "velmora-settings-client-access");
    EXPECT_EQ(SettingsContent::pageTitle(ComputerPage::clientAccess), "Client access");
    EXPECT_EQ(SettingsContent::pageSubtitle(ComputerPage::settings), "Status, Access, Account, Secrets");

    // The second flag counts only while the first is true: (false, true) gives {false, false}, but
    // (true, true) gives {true, true}.
    EXPECT_EQ(SettingsContent::commandState(false, true), (PageCommandState{false, false}));
    EXPECT_EQ(SettingsContent::commandState(true, false), (PageCommandState{true, false}));
    EXPECT_EQ(SettingsContent::commandState(true, true), (PageCommandState{true, true}));
}

}  // namespace
