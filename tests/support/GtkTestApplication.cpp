#include "tests/support/GtkTestApplication.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace velmora {

Glib::RefPtr<Gtk::Application> GtkTestApplication::get() {
    static Glib::RefPtr<Gtk::Application> application;
    static bool noDisplay = false;  // a second gtk_init_check() would claim success
    if (application) {
        return application;
    }
    // GTK's test backend keeps every accessible property where its test
    // helpers read it; it needs no accessibility bus.
    g_setenv("GTK_A11Y", "test", TRUE);
    // gtk_init() would end the process without a display; this way the test
    // fails with a reason.
    if (noDisplay || !gtk_init_check()) {
        noDisplay = true;
        const char* display = std::getenv("DISPLAY");
        ADD_FAILURE() << "GTK found no display (DISPLAY=" << (display ? display : "unset")
                      << "); run widget tests through scripts/with-test-env.sh";
        return nullptr;
    }
    application = Gtk::Application::create("org.velmora.WidgetTests", Gio::Application::Flags::NON_UNIQUE);
    try {
        if (!application->register_application()) {
            ADD_FAILURE() << "the test application could not register";
            application.reset();
        }
    } catch (const Glib::Error& error) {
        ADD_FAILURE() << "the test application could not register: " << error.what();
        application.reset();
    }
    return application;
}

}  // namespace velmora
