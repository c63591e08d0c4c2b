#pragma once

#include <optional>
#include <string>

#include <gio/gio.h>
// Declares the module's entry points, without C linkage of its own.
extern "C" {
#include <nautilus-extension.h>
}

namespace velmora {

// GNOME Files' context menu entry "Send to my Computer": offered when the
// selection is exactly one regular file on this machine (the share tool
// takes one item at a time), it starts the installed share tool with its
// path as the argument.
class ShareMenuProvider {
public:
    // Registers the provider's type with the module GNOME Files loaded.
    static void registerType(GTypeModule* module);
    static GType type();

    // The path of the one file in `files` when it is a local regular file;
    // none for anything else, several files among them.
    static std::optional<std::string> sharablePath(GList* files);
    // The share tool beside this module's installed place.
    static std::string shareProgram();

private:
    static GList* fileItems(NautilusMenuProvider* provider, GList* files);
    static void activated(NautilusMenuItem* item, gpointer data);
    static void initInterface(gpointer iface, gpointer data);
};

}  // namespace velmora
