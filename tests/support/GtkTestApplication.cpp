#include "tests/support/GtkTestApplication.h"

#include <cstdlib>
#include <string>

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
    // helpers read it; it needs no accessibility bus. It stands in for the
    // test world's "none"; a world that leaves the choice to GTK (the one
    // with an accessibility bus) keeps the real backend. GTK reads the
    // choice once, when the first widget is made; the web processes WebKit
    // starts later get the environment's own choice back.
    const char* outer = g_getenv("GTK_A11Y");
    const std::string restored = outer != nullptr ? outer : "";
    if (restored == "none") g_setenv("GTK_A11Y", "test", TRUE);
    // gtk_init() would end the process without a display; this way the test
    // fails with a reason.
    const bool initialized = !noDisplay && gtk_init_check();
    if (initialized) {
        GtkWidget* first = g_object_ref_sink(gtk_label_new(""));
        gtk_accessible_update_property(GTK_ACCESSIBLE(first), GTK_ACCESSIBLE_PROPERTY_LABEL, "", -1);
        g_object_unref(first);
    }
    if (outer != nullptr) {
        g_setenv("GTK_A11Y", restored.c_str(), TRUE);
    } else {
        g_unsetenv("GTK_A11Y");
    }
    if (!initialized) {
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
