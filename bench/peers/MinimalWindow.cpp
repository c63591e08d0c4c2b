// The start-up benchmark's peer for the first window: the smallest gtkmm
// program that shows one window with a label. Like velmora, it is a unique
// application: it registers its name on the session bus before activating.
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

int main(int argc, char** argv) {
    auto application = Gtk::Application::create("org.velmora.bench.MinimalWindow", Gio::Application::Flags::DEFAULT_FLAGS);
    std::unique_ptr<Gtk::ApplicationWindow> window;
    application->signal_activate().connect([&] {
        window = std::make_unique<Gtk::ApplicationWindow>(application);
        window->set_title("Minimal");
        window->set_default_size(1080, 760);
        window->set_child(*Gtk::make_managed<Gtk::Label>("Minimal"));
        window->present();
    });
    return application->run(argc > 0 ? 1 : 0, argv);
}
