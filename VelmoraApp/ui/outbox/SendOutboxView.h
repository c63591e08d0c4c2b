#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/ui/outbox/SendItemRow.h"
#include "VelmoraApp/models/SendOutboxModel.h"
#include "VelmoraDomain/session/Computer.h"

namespace velmora {

// The content of the outbox sheet "Send to my Computer": a title bar with
// "Done", the computer's host as the section header and one row per outbox
// item (or a sentence while it is empty). It keeps no state: it follows
// the model's items and the item being sent, and acts only through the
// model's close(), retry() and remove(). The shell puts it into a modal
// window (at least minimumWidth by minimumHeight, idealWidth by
// idealHeight at first) and calls close() however that window goes away.
// Main thread only; the model outlives the view.
class SendOutboxView : public Gtk::Box {
public:
    static constexpr int minimumWidth = 460;
    static constexpr int idealWidth = 520;
    static constexpr int minimumHeight = 420;
    static constexpr int idealHeight = 520;
    static constexpr const char* title = "Send to my Computer";
    static constexpr const char* emptyText =
        "Nothing is waiting. Share a file, photo, link or text to Velmora from another app and it shows up here.";

    // `onDone` runs after "Done" (or Escape) has closed the outbox, for the
    // shell to take its window down.
    SendOutboxView(SendOutboxModel& outbox, Computer computer, std::function<void()> onDone = {});

    // The rows shown, in the model's order.
    std::vector<SendItemRow*> rows() const;

private:
    void finish();
    void follow();

    SendOutboxModel& outbox_;
    Computer computer_;
    std::function<void()> onDone_;

    Gtk::CenterBox titleBar_;
    Gtk::Label title_;
    PillButton done_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box section_;
    Gtk::Label header_;
    Gtk::Label empty_;
    Gtk::ListBox list_;
    std::vector<std::string> shownIDs_;
    std::vector<SendItemRow*> rows_;
};

}  // namespace velmora
