#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// Shows a save panel and hands back where the owner chose to save.
class SavePanelPresenter {
public:
    // A panel on screen.
    class Panel {
    public:
        virtual ~Panel() = default;
        // Takes the panel off the screen without answering.
        virtual void close() = 0;
    };

    // None: the owner cancelled, or confirmed without an address.
    using Answer = std::function<void(std::optional<std::filesystem::path> chosen)>;

    virtual ~SavePanelPresenter() = default;

    // Shows a panel proposing `suggestedName`; `answer` runs once, later,
    // unless the panel is closed first.
    virtual std::unique_ptr<Panel> show(const std::string& suggestedName, Answer answer) = 0;
};

}  // namespace velmora
