#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/MainLoopPump.h"

namespace velmora {

// A program of the test's own desktop for the application to start: a
// desktop file in the test's XDG data folder, the default for `defaultFor`
// (MIME types such as "x-scheme-handler/https") through the test's own
// mimeapps.list, whose script records the umask it ran with and the address
// it was given.
class StandInProgram {
public:
    explicit StandInProgram(std::string desktopFileId, const std::vector<std::string>& defaultFor = {});

    struct Run {
        std::string umask;  // as the shell prints it: "0022"
        std::string address;
    };

    // The next run, once it has come (the main loop runs meanwhile); nullopt
    // when none came within `limit`.
    std::optional<Run> nextRun(std::chrono::milliseconds limit = MainLoopPump::defaultLimit);
    // Whether a run came, without waiting.
    bool ran() const;

    const std::string& desktopFileId() const { return id_; }

private:
    std::string id_;
    std::filesystem::path record_;
};

}  // namespace velmora
