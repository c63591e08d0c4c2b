/*
 * Keeps text settings in one group of a GLib key file and holds only the path between calls. A
 * read parses the file and copies one value out; a change parses it, edits that copy and saves the
 * whole of it, so the other keys survive. An empty path stands for no storage and ends each read
 * or change before the disk is touched.
 */
#include "VelmoraApp/platform/UserDefaults.h"

#include <cstdlib>
#include <memory>

#include <glib.h>

#include "VelmoraDomain/base/FailureLog.h"
#include "VelmoraDomain/base/PrivateFolder.h"

namespace velmora {

namespace {

constexpr const char* group = "defaults";

// A GKeyFile comes from GLib, so it must go back through g_key_file_free, not delete.
struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

KeyFile load(const std::filesystem::path& path) {
    KeyFile file(g_key_file_new());
    // A missing or unreadable file reads as empty.
    g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr);
    return file;
}

void save(const std::filesystem::path& path, GKeyFile* file) {
    // A bare file name has no folder to prepare. The result is dropped because a folder that is
    // still missing makes the write below fail, and that is logged.
    if (path.has_parent_path()) {
        (void)PrivateFolder(path.parent_path()).prepare();
    }
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    // Writes a temporary file beside it and renames it into place.
    GError* error = nullptr;
    if (!g_file_set_contents_full(path.c_str(), data, static_cast<gssize>(length), G_FILE_SET_CONTENTS_CONSISTENT,
                                  0600, &error)) {
        FailureLog::report(Failure::settings, error != nullptr ? error->code : 0);
        g_clear_error(&error);
    }
    g_free(data);
}

}  // namespace

// An empty or relative value counts as unset: "conf" with home "/home/u" gives
// /home/u/.config/velmora/defaults.ini.
std::optional<std::filesystem::path> UserDefaults::standardFile(const char* xdgConfigHome, const char* home) {
    std::filesystem::path base;
    if (xdgConfigHome != nullptr && std::filesystem::path(xdgConfigHome).is_absolute()) {
        base = xdgConfigHome;
    } else if (home != nullptr && std::filesystem::path(home).is_absolute()) {
        base = std::filesystem::path(home) / ".config";
    } else {
        return std::nullopt;
    }
    return base / "velmora" / "defaults.ini";
}

UserDefaults UserDefaults::standard() {
    // Without any home the settings live nowhere: reads find nothing and
    // writes fail quietly.
    return UserDefaults(standardFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")).value_or(""));
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    if (file_.empty()) {
        return std::nullopt;
    }
    KeyFile file = load(file_);
    // Null covers a missing file, group or key alike, while a stored empty text returns an empty
    // string.
    gchar* value = g_key_file_get_string(file.get(), group, std::string(key).c_str(), nullptr);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string result(value);
    g_free(value);
    return result;
}

void UserDefaults::setString(std::string_view key, std::string_view value) const {
    if (file_.empty()) {
        return;
    }
    KeyFile file = load(file_);
    g_key_file_set_string(file.get(), group, std::string(key).c_str(), std::string(value).c_str());
    save(file_, file.get());
}

void UserDefaults::remove(std::string_view key) const {
    if (file_.empty()) {
        return;
    }
    KeyFile file = load(file_);
    // False when the key was not there: nothing changed, so no file or folder is created.
    if (g_key_file_remove_key(file.get(), group, std::string(key).c_str(), nullptr)) {
        save(file_, file.get());
    }
}

}  // namespace velmora
