#define G_LOG_DOMAIN "velmora-share"

#include "VelmoraShareExtension/nautilus/ShareMenuProvider.h"

#include <dlfcn.h>

namespace velmora {

namespace {

GType providerType = 0;
constexpr const char* pathKey = "velmora-share-path";

}  // namespace

void ShareMenuProvider::registerType(GTypeModule* module) {
    const GTypeInfo info = {
        sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(GObject), 0, nullptr, nullptr,
    };
    providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "VelmoraShareMenuProvider", &info,
                                               static_cast<GTypeFlags>(0));
    const GInterfaceInfo menuProvider = {&ShareMenuProvider::initInterface, nullptr, nullptr};
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

GType ShareMenuProvider::type() { return providerType; }

void ShareMenuProvider::initInterface(gpointer iface, gpointer) {
    static_cast<NautilusMenuProviderInterface*>(iface)->get_file_items = &ShareMenuProvider::fileItems;
}

std::optional<std::string> ShareMenuProvider::sharablePath(GList* files) {
    // The share tool refuses more than one item: several selected files
    // get no entry rather than one that always fails.
    if (files == nullptr || files->next != nullptr) return std::nullopt;
    auto* file = NAUTILUS_FILE_INFO(files->data);
    // Folders, special files and whatever GNOME Files cannot tell are not
    // shared; nor is anything that has no path here (network places, the
    // trash, recent files).
    if (nautilus_file_info_get_file_type(file) != G_FILE_TYPE_REGULAR) return std::nullopt;
    GFile* location = nautilus_file_info_get_location(file);
    char* path = location != nullptr && g_file_is_native(location) ? g_file_get_path(location) : nullptr;
    if (location != nullptr) g_object_unref(location);
    if (path == nullptr) return std::nullopt;
    std::string found = path;
    g_free(path);
    return found;
}

std::string ShareMenuProvider::shareProgram() {
    // The module's own file, as GNOME Files loaded it (by its full path).
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&ShareMenuProvider::shareProgram), &self) == 0 || self.dli_fname == nullptr ||
        !g_path_is_absolute(self.dli_fname)) {
        return {};
    }
    char* folder = g_path_get_dirname(self.dli_fname);
    char* program = g_canonicalize_filename(VELMORA_NAUTILUS_TO_SHARE_PROGRAM, folder);
    std::string found = program;
    g_free(program);
    g_free(folder);
    return found;
}

GList* ShareMenuProvider::fileItems(NautilusMenuProvider*, GList* files) {
    const std::optional<std::string> path = sharablePath(files);
    if (!path) return nullptr;
    NautilusMenuItem* item = nautilus_menu_item_new("VelmoraShareMenuProvider::send", "Send to my Computer",
                                                    "Save for Velmora to send to your computer", nullptr);
    g_object_set_data_full(G_OBJECT(item), pathKey, g_strdup(path->c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(&ShareMenuProvider::activated), nullptr);
    return g_list_append(nullptr, item);
}

void ShareMenuProvider::activated(NautilusMenuItem* item, gpointer) {
    auto* path = static_cast<char*>(g_object_get_data(G_OBJECT(item), pathKey));
    std::string program = shareProgram();
    if (path == nullptr || program.empty()) {
        g_warning("Send to my Computer: cannot find the share tool beside the file manager extension");
        return;
    }
    // The file is an argument of its own, never parsed by a shell; the
    // program is the installed one, never looked up in PATH.
    char* argv[] = {program.data(), path, nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        g_warning("Send to my Computer: cannot start %s: %s", program.c_str(), error->message);
        g_error_free(error);
    }
}

}  // namespace velmora

// The entry points GNOME Files looks up by their C names when it loads the
// module.

void nautilus_module_initialize(GTypeModule* module) { velmora::ShareMenuProvider::registerType(module); }

void nautilus_module_shutdown() {}

void nautilus_module_list_types(const GType** types, int* count) {
    static GType provided[1];
    provided[0] = velmora::ShareMenuProvider::type();
    *types = provided;
    *count = 1;
}
