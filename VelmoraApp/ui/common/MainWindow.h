#pragma once

#include <memory>

#include <giomm/menu.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

namespace velmora {

// The application's one window as it first appears: "Velmora", named
// "main", at its default size, with the application's menu bar. The
// program presents it before the rest of the application is loaded; the
// application fills it.
struct MainWindow {
    // The one id of the GTK application, desktop entry, icon and metadata.
    static constexpr const char* applicationId = VELMORA_APPLICATION_ID;
    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 520;
    static constexpr int defaultWidth = 1080;
    static constexpr int defaultHeight = 760;

    static std::unique_ptr<Gtk::ApplicationWindow> create(const Glib::RefPtr<Gtk::Application>& application);

    // The menu bar's two menus, "File" and "View". The bar is the
    // application's before its window exists (a window takes up only the bar
    // it finds when it appears), and its commands fill the menus later.
    struct MenuBar {
        Glib::RefPtr<Gio::Menu> file;
        Glib::RefPtr<Gio::Menu> view;
    };
    // The application's menu bar, installed with both menus empty when it has
    // none. Main thread only, on the primary instance after its start-up.
    static MenuBar menuBar(const Glib::RefPtr<Gtk::Application>& application);
};

}  // namespace velmora
