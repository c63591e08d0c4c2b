#pragma once

#include <memory>

#include "VelmoraApp/webview/core/OwnerWebViewCoordinator.h"
#include "VelmoraApp/webview/core/PageDialogPresenter.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora {

// Who shows a view's page dialogs and open panel; empty members are the
// desktop's own (message dialogs, the file chooser).
struct PageDialogPresenters {
    std::shared_ptr<PageDialogPresenter> dialogs;
    std::shared_ptr<OpenPanelPresenter> openPanel;
};

// A web view's alerts, confirmations, prompts and file inputs: each is shown
// over the view's window and listed with the view's coordinator while it
// waits, so that the view going or its web process ending answers it as
// cancelled. A before-unload confirmation lets the page go without asking.
// Lives no longer than the view and the coordinator; disconnects when it
// goes. Main thread only.
class WebKitPageDialogs {
public:
    WebKitPageDialogs(WebKitWebView* view, OwnerWebViewCoordinator& coordinator, PageDialogPresenters presenters = {});
    ~WebKitPageDialogs();
    WebKitPageDialogs(const WebKitPageDialogs&) = delete;
    WebKitPageDialogs& operator=(const WebKitPageDialogs&) = delete;

private:
    static int onScriptDialog(WebKitWebView* view, void* dialog, void* self);
    static int onRunFileChooser(WebKitWebView* view, void* request, void* self);

    WebKitWebView* view_;
    OwnerWebViewCoordinator& coordinator_;
    PageDialogPresenters presenters_;
    unsigned long scriptDialog_ = 0;
    unsigned long fileChooser_ = 0;
};

}  // namespace velmora
