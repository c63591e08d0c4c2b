/*
 * Builds the main window and finds or installs the application's menu bar. The bar that menuBar()
 * installs is the shape it recognises on the next call, so repeated calls return the same two
 * menus.
 */
#include "VelmoraApp/ui/common/MainWindow.h"

namespace velmora {

std::unique_ptr<Gtk::ApplicationWindow> MainWindow::create(const Glib::RefPtr<Gtk::Application>& application) {
    auto window = std::make_unique<Gtk::ApplicationWindow>(application);
    window->set_title("Velmora");
    window->set_name("main");
    window->set_default_size(defaultWidth, defaultHeight);
    window->set_show_menubar(true);
    return window;
}

MainWindow::MenuBar MainWindow::menuBar(const Glib::RefPtr<Gtk::Application>& application) {
    auto bar = std::dynamic_pointer_cast<Gio::Menu>(application->get_menubar());
    // Items are matched by count and position, not label: a bar with three items is replaced by a
    // new one with empty menus.
    if (bar && bar->get_n_items() == 2) {
        auto file = std::dynamic_pointer_cast<Gio::Menu>(bar->get_item_link(0, Gio::MenuModel::Link::SUBMENU));
        auto view = std::dynamic_pointer_cast<Gio::Menu>(bar->get_item_link(1, Gio::MenuModel::Link::SUBMENU));
        if (file && view) {
            return {file, view};
        }
    }
    MenuBar menus{Gio::Menu::create(), Gio::Menu::create()};
    bar = Gio::Menu::create();
    bar->append_submenu("File", menus.file);
    bar->append_submenu("View", menus.view);
    application->set_menubar(bar);
    return menus;
}

}  // namespace velmora
