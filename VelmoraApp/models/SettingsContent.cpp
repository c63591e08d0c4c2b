/*
 * Turns a computer's status and account details, a page choice or a waiting count into the
 * finished strings and flags that a settings screen shows. The functions keep no state and only
 * read their arguments, so they can be called in any order. pageIdentifier builds on pageRawValue,
 * which takes its text from toText, so a new spelling there changes the identifier too.
 */
#include "VelmoraApp/models/SettingsContent.h"

namespace velmora::SettingsContent {

std::string statusText(Computer::Status status) {
    switch (status) {
        case Computer::Status::running:
            return "Running";
        case Computer::Status::unreachable:
            return "Not answering";
        case Computer::Status::checking:
            return "Checking\u2026";
    }
    // Reached only by a value outside the three enumerators, which then reads as undecided.
    return "Checking\u2026";
}

bool statusIsPositive(Computer::Status status) { return status == Computer::Status::running; }

std::string detailsLine(const Computer& computer) {
    std::string line = computer.ownerEmail;
    // The separator goes before each added part, so a missing summary or version leaves no stray
    // dot; with both missing the line is the e-mail alone.
    const auto add = [&line](const std::string& part) { line += " \u00B7 " + part; };
    if (computer.storageSummary) {
        add(*computer.storageSummary);
    }
    if (computer.softwareVersion) {
        add("Velmora " + *computer.softwareVersion);
    }
    return line;
}

std::string pageTitle(ComputerPage page) {
    switch (page) {
        case ComputerPage::settings:
            return "Computer settings";
        case ComputerPage::clientAccess:
            return "Client access";
    }
    return "Computer settings";
}

std::string pageSubtitle(ComputerPage page) {
    switch (page) {
        case ComputerPage::settings:
            return "Status, Access, Account, Secrets";
        case ComputerPage::clientAccess:
            return "Agents, apps and phones";
    }
    return "";
}

std::string pageRawValue(ComputerPage page) { return std::string(toText(page)); }

std::string pageIdentifier(ComputerPage page) { return "velmora-settings-" + pageRawValue(page); }

std::string outboxTitle(int waitingCount) {
    if (waitingCount <= 0) {
        return "Nothing waiting";
    }
    return std::to_string(waitingCount) + " waiting on this device";
}

std::string signOutTitle(const Computer& computer) { return "Sign out of " + computer.origin.host() + "?"; }

std::string signOutMessage(int waitingCount) {
    if (waitingCount <= 0) {
        return "This device stops opening your computer until you sign in again.";
    }
    // One item needs the singular sentence; a count of 3 falls through to "The 3 items waiting to
    // send".
    if (waitingCount == 1) {
        return "The item waiting to send will be removed from this device.";
    }
    return "The " + std::to_string(waitingCount) + " items waiting to send will be removed from this device.";
}

PageCommandState commandState(bool hasPage, bool pageCanReload) {
    // Without a page both flags are false, whatever pageCanReload says.
    return PageCommandState{.canGoBack = hasPage, .canReload = hasPage && pageCanReload};
}

}  // namespace velmora::SettingsContent
