#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace velmora {

// What a page's file input asks of the open panel. Files only: the web
// view offers pages no choice of folders.
class OpenPanelRequest {
public:
    // The chosen files; absent when the owner cancelled.
    using Answer = std::optional<std::vector<std::filesystem::path>>;

    explicit OpenPanelRequest(bool allowsMultipleSelection) : allowsMultipleSelection_(allowsMultipleSelection) {}

    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    static constexpr bool choosesFiles = true;
    static constexpr bool choosesDirectories = false;

    // What the view's closing of its dialogs answers.
    static Answer cancelled() { return std::nullopt; }

    // The answer of a panel that ended accepting (`accepted`) or not, with the
    // files it had chosen. Accepting nothing is cancelling; a single-file
    // request keeps only the first file.
    Answer answer(bool accepted, std::vector<std::filesystem::path> chosen) const;

private:
    bool allowsMultipleSelection_;
};

}  // namespace velmora
