#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "VelmoraApp/models/WaitingClientsModel.h"
#include "VelmoraDomain/base/Date.h"

namespace velmora {

// The banner above the Home tab's page while clients wait for the owner:
// who asks, how long the first one still waits, "Review", and why a review
// could not ask for the owner's password. Hidden (and
// taking no space) while no client waits. Keeps no state: it follows the
// model and draws the minutes left again every minute. Main thread only;
// the model outlives the view.
class WaitingClientsNotice : public Gtk::Box {
public:
    // `now` gives the moment the minutes left are counted from.
    explicit WaitingClientsNotice(WaitingClientsModel& waiting, Clock now = Date::now);
    ~WaitingClientsNotice() override;

    // Draws the texts again for the current moment (the per-minute redraw).
    void redraw();

private:
    void follow();

    WaitingClientsModel& waiting_;
    Clock now_;
    sigc::connection minuteTick_;

    Gtk::Box card_;
    Gtk::Box texts_;
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Label problem_;
    Gtk::Box spacer_;
    Gtk::Button review_;
};

}  // namespace velmora
