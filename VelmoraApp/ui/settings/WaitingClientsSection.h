#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>

#include "VelmoraApp/models/WaitingClientsModel.h"
#include "VelmoraDomain/base/Date.h"

namespace velmora {

// The settings screen's "Needs you" section: one row per waiting client
// with its label, how long it still waits and "Review", and below them why
// a review could not ask for the owner's password. Hidden, header
// included, while no client waits. Keeps no state: it follows the model and
// draws the minutes left again every minute. Main thread only; the model
// outlives the view.
class WaitingClientsSection : public Gtk::Box {
public:
    // `now` gives the moment the minutes left are counted from.
    explicit WaitingClientsSection(WaitingClientsModel& waiting, Clock now = Date::now);
    ~WaitingClientsSection() override;

    // Draws the texts again for the current moment (the per-minute redraw).
    void redraw();

private:
    struct Row {
        std::int64_t clientID;
        Gtk::ListBoxRow* row;
        Gtk::Label* detail;
        Gtk::Button* review;
    };

    void rebuild();

    WaitingClientsModel& waiting_;
    Clock now_;
    sigc::connection minuteTick_;

    Gtk::Label header_;
    Gtk::ListBox list_;
    Gtk::Label problem_;
    std::vector<Row> rows_;
};

}  // namespace velmora
