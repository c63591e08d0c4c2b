#pragma once

#include <string>
#include <vector>

#include <gio/gio.h>
// Declares the module's entry points, without C linkage of its own.
extern "C" {
#include <nautilus-extension.h>
}

namespace velmora {

// GNOME Files' context menu entry "Send to my Computer": offered when every
// selected item is a regular file on this machine, it starts the installed
// share tool with their paths as arguments.
class ShareMenuProvider {
public:
    // Registers the provider's type with the module GNOME Files loaded.
    static void registerType(GTypeModule* module);
    static GType type();

    // The paths of `files` when each is a local regular file; empty otherwise.
    static std::vector<std::string> sharablePaths(GList* files);
    // The share tool beside this module's installed place.
    static std::string shareProgram();

private:
    static GList* fileItems(NautilusMenuProvider* provider, GList* files);
    static void activated(NautilusMenuItem* item, gpointer data);
    static void initInterface(gpointer iface, gpointer data);
};

}  // namespace velmora
