#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

#include "VelmoraApp/webview/core/SavePanelPresenter.h"

namespace velmora {

// The desktop's save dialog (a native file chooser), window-modal on the
// active window when there is one, free-standing otherwise; it opens in the
// person's download folder. Main thread only.
class FileChooserSavePanel final : public SavePanelPresenter {
public:
    // Tests only: answers a panel as made instead of showing it (the chosen
    // path, or none for Cancel); the answer arrives from the main loop, as a
    // person's would.
    using Answerer = std::function<std::optional<std::filesystem::path>(Gtk::FileChooserNative& dialog)>;

    explicit FileChooserSavePanel(Answerer answerer = {});

    std::unique_ptr<Panel> show(const std::string& suggestedName, Answer answer) override;

    // Where the dialog opens: the person's download folder, else the home
    // folder.
    static std::filesystem::path startFolder();

    // The window that has the focus, if any.
    static Gtk::Window* activeWindow();

private:
    class Shown;

    Answerer answerer_;
};

}  // namespace velmora
