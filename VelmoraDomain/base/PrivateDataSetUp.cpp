/*
 * Works out the program's folders from the environment and the configured names, then makes them
 * private. run() restricts the umask before it touches a folder, so whatever the set-up creates is
 * private from the start. An absent name or base folder simply yields no entry.
 */
#include "VelmoraDomain/base/PrivateDataSetUp.h"

#include <cstdlib>

#include "VelmoraDomain/base/FailureLog.h"
#include "VelmoraDomain/base/NewFileMode.h"
#include "VelmoraDomain/base/PrivateFolder.h"
#include "VelmoraDomain/base/PathComponent.h"

namespace velmora {

namespace {

// A relative value counts as unset. With HOME=/home/user and no XDG_DATA_HOME, data goes to
// /home/user/.local/share; without an absolute HOME either, there is no base.
std::optional<std::filesystem::path> base(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / fallbackBelowHome;
    return std::nullopt;
}

void add(std::vector<std::filesystem::path>& folders, const std::optional<std::filesystem::path>& base,
         const std::optional<std::string>& name) {
    // The component check keeps the result directly below the base; a name such as "../x" is
    // dropped silently.
    if (!base || !name || !isPlainComponent(*name)) return;
    const std::filesystem::path folder = *base / *name;
    // A web store that is also named "velmora" repeats the program's data and cache folders; this
    // keeps them from being processed twice. Paths are compared as written, without resolving
    // links.
    for (const auto& known : folders) {
        if (known == folder) return;
    }
    folders.push_back(folder);
}

}  // namespace

PrivateDataSetUp PrivateDataSetUp::application(std::optional<std::string> webStore,
                                               std::optional<std::string> appGroup) {
    return PrivateDataSetUp{std::string("velmora"), std::move(webStore), std::move(appGroup)};
}

PrivateDataSetUp PrivateDataSetUp::shareTool(std::optional<std::string> appGroup) {
    // With no program or web store name, folders() yields at most the shared container.
    return PrivateDataSetUp{std::nullopt, std::nullopt, std::move(appGroup)};
}

void PrivateDataSetUp::restrictNewFiles() {
    NewFileMode::restrict();
}

unsigned PrivateDataSetUp::personsFileMode() {
    return NewFileMode::personsFileMode();
}

std::vector<std::filesystem::path> PrivateDataSetUp::folders() const {
    const auto data = base("XDG_DATA_HOME", ".local/share");
    const auto cache = base("XDG_CACHE_HOME", ".cache");
    const auto config = base("XDG_CONFIG_HOME", ".config");
    std::vector<std::filesystem::path> folders;
    add(folders, data, program);
    add(folders, cache, program);
    add(folders, config, program);
    add(folders, data, webStore);
    add(folders, cache, webStore);
    add(folders, data, appGroup);
    return folders;
}

bool PrivateDataSetUp::run() const {
    restrictNewFiles();
    bool allPrivate = true;
    for (const auto& folder : folders()) {
        // This tests for an error, not the bool inside: a held false means an earlier walk already
        // covered the folder, which is success. After a failure the loop goes on, so one bad
        // folder does not leave the others open.
        if (auto tightened = PrivateFolder(folder).tightenOnce(); !tightened) {
            FailureLog::report(Failure::privateFolder, tightened.error());
            allPrivate = false;
        }
    }
    return allPrivate;
}

}  // namespace velmora
