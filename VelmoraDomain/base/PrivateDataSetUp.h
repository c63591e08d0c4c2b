#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Keeps what the program writes under the user's data, cache and config
// folders to its owner: new files private through the umask (which the web
// engine's processes inherit), and the program's own folders made, or
// tightened when found looser, before anything is stored in them.
struct PrivateDataSetUp {
    // Named after the program in the data, cache and config folders.
    std::optional<std::string> program;
    // Named after the web engine's default store in the data and cache
    // folders, when it is not the program's name.
    std::optional<std::string> webStore;
    // The shared container of the application and the share tool, in the
    // data folder.
    std::optional<std::string> appGroup;

    // The application's folders: "velmora", the web engine's default store,
    // and the shared container.
    static PrivateDataSetUp application(std::optional<std::string> webStore, std::optional<std::string> appGroup);
    // The share tool writes only into the shared container.
    static PrivateDataSetUp shareTool(std::optional<std::string> appGroup);

    // Whatever the umask the process started with, files and folders it or
    // its children create from now on are private (umask 077). Call first
    // in main, before any thread or child process starts. See NewFileMode.
    static void restrictNewFiles();

    // The mode of a file the person saves outside the program's folders (a
    // download they keep): what their own umask, the one the process
    // started with, gives a new file.
    static unsigned personsFileMode();

    // The folders, from $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_CONFIG_HOME
    // (each only when absolute) or their defaults under an absolute $HOME.
    // Names that are not one plain path component are left out.
    std::vector<std::filesystem::path> folders() const;

    // restrictNewFiles(), then makes every folder private and tightens what
    // is in it where an earlier walk has not (PrivateFolder::tightenOnce):
    // a profile of an earlier, looser run is walked once, not at every
    // start. Failures are logged; returns whether all went through.
    bool run() const;
};

}  // namespace velmora
