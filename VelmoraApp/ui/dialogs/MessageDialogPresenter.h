#pragma once

#include "VelmoraApp/webview/core/PageDialogPresenter.h"

namespace velmora {

// A page's dialog as a window-modal message dialog over the view's window:
// the title in bold, the page's message below it, a field for a prompt.
// Widget names: "velmora-page-dialog" (the window), "velmora-page-dialog-ok",
// "velmora-page-dialog-cancel", "velmora-page-dialog-field".
class MessageDialogPresenter final : public PageDialogPresenter {
public:
    std::function<void()> present(Gtk::Window& window, const PageDialog& dialog,
                                  std::function<void(PageDialog::Answer)> answered) override;
};

}  // namespace velmora
