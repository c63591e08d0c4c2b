#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>

#include "VelmoraApp/models/PageMenuItem.h"
#include "VelmoraApp/models/PageTopBarContent.h"

namespace velmora {

// The bar over a Home-tab page other than Home: Back at the leading edge,
// the More menu (a popover of buttons) at the trailing edge and, between
// them, the host of a Thing page, cut at its head when it does not fit.
// Shows nothing while its content says it is not shown. Main thread only.
class PageTopBar : public Gtk::Box {
public:
    using Back = std::function<void()>;
    using Choose = std::function<void(PageMenuItem::Kind)>;

    PageTopBar(Back onBack, Choose onChoose);

    void setContent(const PageTopBarContent& content);
    const PageTopBarContent& content() const { return content_; }

    // For tests and the screen: the menu's popover.
    Gtk::Popover& menuPopover() { return popover_; }
    Gtk::MenuButton& menuButton() { return menuButton_; }

    static constexpr const char* identifier = "velmora-home-top-bar";

private:
    void rebuildMenu();

    Back onBack_;
    Choose onChoose_;
    PageTopBarContent content_;

    Gtk::Overlay layers_;
    Gtk::Label host_;
    Gtk::Box row_;
    Gtk::Button back_;
    Gtk::Box backContent_;
    Gtk::Image backIcon_;
    Gtk::Label backLabel_;
    Gtk::Box spacer_;
    Gtk::MenuButton menuButton_;
    Gtk::Popover popover_;
    Gtk::Box menuList_;
    std::vector<std::unique_ptr<Gtk::Button>> menuItems_;
    Gtk::Separator divider_;
};

}  // namespace velmora
