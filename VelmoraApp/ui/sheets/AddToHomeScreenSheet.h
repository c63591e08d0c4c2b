#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "VelmoraApp/models/AddToHomeScreenContent.h"
#include "VelmoraStyle/DesignTokens.h"
#include "VelmoraApp/platform/DesktopLauncher.h"
#include "VelmoraDomain/web/HomeScreenPage.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {

// The modal window that explains how a page of the computer becomes an
// application of its own, and hands the page to the browser that makes one:
// the page's address, three numbered steps in the words of that browser,
// "Cancel" and "Continue in" the browser. It keeps no state. "Cancel",
// closing the window and Escape call `dismiss`; "Continue" only calls
// `onContinue` (the presenter closes the sheet, then calls openInBrowser).
// Either way the presenter takes the window away. Main thread only.
class AddToHomeScreenSheet : public Gtk::Window {
public:
    using Step = AddToHomeScreenContent::Step;

    using Browser = AddToHomeScreenContent::Browser;

    // `browser`: the one openInBrowser will hand the page to.
    AddToHomeScreenSheet(HomeScreenPage page, Browser browser, std::function<void()> onContinue,
                         std::function<void()> dismiss);
    ~AddToHomeScreenSheet() override;
    AddToHomeScreenSheet(const AddToHomeScreenSheet&) = delete;
    AddToHomeScreenSheet& operator=(const AddToHomeScreenSheet&) = delete;

    const HomeScreenPage& page() const { return page_; }
    Browser browser() const { return browser_; }
    std::vector<Step> steps() const { return AddToHomeScreenContent::steps(page_.kind, browser_); }

    // The browser that openInBrowser would use now.
    static Browser installedBrowser();
    // Opens `url` in the browser that can install it as a web application,
    // or in the default browser when that one is not installed. Returns at
    // once and reports nothing.
    static void openInBrowser(const Url& url);
    static void openInBrowser(const Url& url, DesktopLauncher& launcher);

private:
    void cancel();
    Gtk::Box& makeStepRow(std::size_t position, const Step& step);

    HomeScreenPage page_;
    Browser browser_;
    std::function<void()> onContinue_;
    std::function<void()> dismiss_;

    Gtk::HeaderBar header_;
    Gtk::Button cancel_;
    Gtk::ScrolledWindow scroll_;
    Gtk::Box column_;
    Gtk::Label address_;
    Gtk::Box steps_;
    PillButton continue_;
};

}  // namespace velmora
