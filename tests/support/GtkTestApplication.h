#pragma once

#include <gtkmm/application.h>

namespace velmora {

// The one Gtk::Application of a widget test process, registered on the test
// environment's bus and display but never run: tests pump the loop
// themselves (MainLoopPump). Without a display it records a test failure
// (never a skip) and returns nullptr:
//
//   auto app = GtkTestApplication::get();
//   ASSERT_TRUE(app);
class GtkTestApplication {
public:
    static Glib::RefPtr<Gtk::Application> get();
};

}  // namespace velmora
