// The start-up benchmark's peer for Home: the smallest WebKitGTK program that
// shows one page, loaded straight from the address given (no sign-in, no
// session exchange). Like velmora, it is a unique application: it registers
// its name on the session bus before activating.
#include <memory>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <webkit/webkit.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string address = argv[1];
    auto application = Gtk::Application::create("org.velmora.bench.MinimalWebPage", Gio::Application::Flags::DEFAULT_FLAGS);
    std::unique_ptr<Gtk::ApplicationWindow> window;
    application->signal_activate().connect([&] {
        window = std::make_unique<Gtk::ApplicationWindow>(application);
        window->set_default_size(1080, 760);
        GtkWidget* view = webkit_web_view_new();
        gtk_window_set_child(GTK_WINDOW(window->gobj()), view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
        window->present();
    });
    return application->run(1, argv);
}
