#include "VelmoraApp/ui/common/WindowRetirement.h"

#include "VelmoraApp/runtime/MainLoopPost.h"

namespace velmora {

void retireWindow(std::unique_ptr<Gtk::Window> window) {
    if (!window) return;
    // Held until the wrapper goes: destroying the window drops GTK's own
    // reference, and nothing of it may be freed inside the signal that
    // closed it.
    GObject* held = G_OBJECT(g_object_ref(window->gobj()));
    window->destroy();
    postToMainLoop([gone = std::shared_ptr<Gtk::Window>(std::move(window)), held]() mutable {
        gone.reset();
        g_object_unref(held);
    });
}

}  // namespace velmora
