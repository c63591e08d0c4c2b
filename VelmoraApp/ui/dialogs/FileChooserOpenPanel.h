#pragma once

#include "VelmoraApp/webview/core/PageDialogPresenter.h"

namespace velmora {

// The desktop's file chooser for a page's file input: modal over the view's
// window when it has one, on its own otherwise.
class FileChooserOpenPanel final : public OpenPanelPresenter {
public:
    std::function<void()> present(Gtk::Window* window, const OpenPanelRequest& request,
                                  std::function<void(OpenPanelRequest::Answer)> answered) override;
};

}  // namespace velmora
