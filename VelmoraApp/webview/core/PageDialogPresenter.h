#pragma once

#include <functional>

#include "VelmoraApp/webview/core/OpenPanelRequest.h"
#include "VelmoraApp/webview/core/PageDialog.h"

namespace Gtk {
class Window;
}

namespace velmora {

// Shows a page's dialog to the owner. Tests replace it to answer without a
// window.
class PageDialogPresenter {
public:
    virtual ~PageDialogPresenter() = default;

    // Shows `dialog` over `window`; `answered` runs once, when the owner ends
    // it. Returns what takes the dialog off the screen without answering
    // (the view closing its dialogs answers them itself).
    virtual std::function<void()> present(Gtk::Window& window, const PageDialog& dialog,
                                          std::function<void(PageDialog::Answer)> answered) = 0;
};

// Lets the owner choose files for a page's file input. Tests replace it.
class OpenPanelPresenter {
public:
    virtual ~OpenPanelPresenter() = default;

    // Shows the panel, over `window` when there is one; `answered` runs once,
    // when the owner ends it. Returns what takes the panel off the screen
    // without answering.
    virtual std::function<void()> present(Gtk::Window* window, const OpenPanelRequest& request,
                                          std::function<void(OpenPanelRequest::Answer)> answered) = 0;
};

}  // namespace velmora
