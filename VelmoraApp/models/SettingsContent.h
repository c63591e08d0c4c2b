#pragma once

#include <string>
#include <string_view>

#include "VelmoraApp/models/ComputerPage.h"
#include "VelmoraApp/models/PageCommandState.h"
#include "VelmoraDomain/session/Computer.h"

namespace velmora {

// The words of the settings screen, apart from its widgets.
namespace SettingsContent {

inline constexpr std::string_view computerHeader = "Your computer";
inline constexpr std::string_view outboxHeader = "Send to my computer";
inline constexpr std::string_view outboxFooter = "Share a file, photo, link or text to Velmora from another app.";
inline constexpr std::string_view thisDeviceHeader = "This Device";
inline constexpr std::string_view versionLabel = "Velmora for Linux";
inline constexpr std::string_view signOut = "Sign Out";
inline constexpr std::string_view cancel = "Cancel";

inline constexpr std::string_view outboxIdentifier = "velmora-send-open";
inline constexpr std::string_view signOutIdentifier = "velmora-sign-out";
inline constexpr std::string_view signOutConfirmIdentifier = "velmora-sign-out-confirm";

// "Running", "Not answering", "Checking…".
std::string statusText(Computer::Status status);
// Only a running computer shows its status in the positive colour.
bool statusIsPositive(Computer::Status status);

// The owner's e-mail (always, even empty), the storage summary and
// "Velmora " + the software version, each when present, joined by " · ".
std::string detailsLine(const Computer& computer);

// The page's own name, e.g. "Computer settings".
std::string pageTitle(ComputerPage page);
std::string pageSubtitle(ComputerPage page);
// "computer-settings", "client-access": the page's identity.
std::string pageRawValue(ComputerPage page);
// "velmora-settings-" + the raw value.
std::string pageIdentifier(ComputerPage page);

// "Nothing waiting", or e.g. "3 waiting on this device".
std::string outboxTitle(int waitingCount);

// "Sign out of " + host + "?".
std::string signOutTitle(const Computer& computer);
// What signing out costs, by the outbox items still waiting.
std::string signOutMessage(int waitingCount);

// Back needs a page on the stack; Reload also needs the page to allow it.
PageCommandState commandState(bool hasPage, bool pageCanReload);

}  // namespace SettingsContent

}  // namespace velmora
