#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

// The web engine's helper programs, which it starts for the first page: one
// that is missing or cannot be run ends the process inside the engine, with
// a trap and no word. The program looks for them before any page is made.
struct WebEngineHelpers {
    // Where the engine starts them from: a folder built into it, which no
    // setting in the environment moves.
    static std::vector<std::filesystem::path> files();

    // Whether each of `files` is a program that can be run; when one is
    // not, what is wrong with it, naming it.
    static std::expected<void, std::string> check(const std::vector<std::filesystem::path>& files);
};

}  // namespace velmora
