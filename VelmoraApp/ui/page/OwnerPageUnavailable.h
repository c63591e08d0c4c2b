#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/models/OwnerPageUnavailableContent.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// What a page of the owner's computer shows in place of its web view when
// it did not open: a symbol, a heading, a description and the buttons
// "Try Again" (and, when the computer's software is too old, "Open in
// Browser"). It keeps no state: the texts, the address and the actions all
// come from the caller. Main thread only.
class OwnerPageUnavailable : public Gtk::Box {
public:
    using Reason = OwnerPageUnavailableReason;
    // The environment's open-address action: hands an address to the
    // desktop's default browser. Fire-and-forget.
    using OpenURL = std::function<void(const Url&)>;

    OwnerPageUnavailable(Reason reason, const std::string& name, const std::string& failureDetail, Url address,
                         const std::string& identifier, std::function<void()> retry, OpenURL openURL);

private:
    Url address_;
    std::function<void()> retry_;
    OpenURL openURL_;

    Gtk::Image symbol_;
    Gtk::Label heading_;
    Gtk::Label description_;
    Gtk::Box actions_;
    std::vector<std::unique_ptr<PillButton>> buttons_;
};

}  // namespace velmora
