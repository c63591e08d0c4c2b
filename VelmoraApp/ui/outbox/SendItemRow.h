#pragma once

#include <functional>
#include <string>

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/spinner.h>

#include "VelmoraApp/models/SendItemRowContent.h"
#include "VelmoraDomain/send/SendItem.h"

namespace velmora {

// One item of the outbox sheet: its kind, name and size, what became of it
// and, unless it is being sent or was received, "Try again" (where a new
// send can help) and "Remove". The same two actions sit in the row's
// context menu ("Remove", "Try Again"), and the Delete key removes it.
// Keeps no state beyond what it was last given. Main thread only.
class SendItemRow : public Gtk::Box {
public:
    // The action group on the row: "send-item.remove", "send-item.retry".
    static constexpr const char* actionGroupName = "send-item";

    SendItemRow(SendItem item, bool isSending, std::string hostname, std::function<void()> retry,
                std::function<void()> remove);
    ~SendItemRow() override;

    // Shows the item's new state.
    void update(SendItem item, bool isSending);

    const SendItem& item() const { return item_; }
    bool isSending() const { return isSending_; }
    // The texts and actions shown now.
    SendItemRowContent::StatusLine statusLine() const;
    // What a screen reader says of the row: the item and its state.
    std::string accessibleName() const;
    bool canRetry() const { return SendItemRowContent::canRetry(item_.status); }

private:
    void show();
    void openMenu(double x, double y);

    SendItem item_;
    bool isSending_;
    std::string hostname_;
    std::function<void()> retry_;
    std::function<void()> remove_;

    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Glib::RefPtr<Gio::SimpleAction> removeAction_;
    Glib::RefPtr<Gio::SimpleAction> retryAction_;
    Glib::RefPtr<Gio::Menu> menu_;
    Gtk::PopoverMenu popover_;

    Gtk::Box top_;
    Gtk::Image icon_;
    Gtk::Box names_;
    Gtk::Label filename_;
    Gtk::Label size_;
    Gtk::Box spacer_;
    Gtk::Spinner spinner_;
    Gtk::Label status_;
    Gtk::Box buttons_;
    Gtk::Button retryButton_;
    Gtk::Button removeButton_;
};

}  // namespace velmora
