#include "VelmoraApp/webview/webkit/WebKitPageDialogs.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/ui/dialogs/FileChooserOpenPanel.h"
#include "VelmoraApp/ui/dialogs/MessageDialogPresenter.h"
#include "VelmoraApp/webview/core/PendingPageAnswer.h"

namespace velmora {

namespace {

Gtk::Window* windowOf(WebKitWebView* view) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
    if (root == nullptr || !GTK_IS_WINDOW(root)) {
        return nullptr;
    }
    return Glib::wrap(GTK_WINDOW(root));
}

// The address that titles the view's dialogs. WebKit does not say which
// frame raised a dialog: every dialog is titled from the main frame, by the
// address of its committed document (the view's own address may already be
// that of a navigation still on its way).
std::optional<Url> mainFrameAddress(WebKitWebView* view) {
    const char* uri = nullptr;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
        uri = webkit_web_resource_get_uri(resource);
    }
    if (uri == nullptr) {
        uri = webkit_web_view_get_uri(view);
    }
    return uri != nullptr ? Url::parse(uri) : std::nullopt;
}

std::string text(const char* value) { return value != nullptr ? value : ""; }

}  // namespace

WebKitPageDialogs::WebKitPageDialogs(WebKitWebView* view, OwnerWebViewCoordinator& coordinator,
                                     PageDialogPresenters presenters)
    : view_(view), coordinator_(coordinator), presenters_(std::move(presenters)) {
    if (!presenters_.dialogs) {
        presenters_.dialogs = std::make_shared<MessageDialogPresenter>();
    }
    if (!presenters_.openPanel) {
        presenters_.openPanel = std::make_shared<FileChooserOpenPanel>();
    }
    scriptDialog_ = g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
    fileChooser_ = g_signal_connect(view_, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
}

WebKitPageDialogs::~WebKitPageDialogs() {
    g_signal_handler_disconnect(view_, scriptDialog_);
    g_signal_handler_disconnect(view_, fileChooser_);
}

// Every dialog is handled here (TRUE), so WebKit never shows its own.
int WebKitPageDialogs::onScriptDialog(WebKitWebView* view, void* raw, void* data) {
    auto& self = *static_cast<WebKitPageDialogs*>(data);
    auto* dialog = static_cast<WebKitScriptDialog*>(raw);
    const std::optional<Url> page = mainFrameAddress(view);
    std::string message = text(webkit_script_dialog_get_message(dialog));
    std::optional<PageDialog> asked;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            asked = PageDialog::alert(page, std::move(message));
            break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
            asked = PageDialog::confirm(page, std::move(message));
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: {
            const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
            asked = PageDialog::prompt(page, std::move(message),
                                       defaultText != nullptr ? std::optional<std::string>(defaultText) : std::nullopt);
            break;
        }
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            // Leaving a page is never asked about: the page goes.
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            return TRUE;
    }
    if (!asked) {
        return TRUE;  // a kind this view does not know: the page gets WebKit's empty answer
    }

    Gtk::Window* window = windowOf(view);
    if (window == nullptr) {
        // Nothing to show it over: answered as cancelled, unseen. WebKit
        // takes the answer when the handler returns (a confirmation is
        // false, a prompt without a text null).
        return TRUE;
    }

    // Held until answered; the page's script waits for it meanwhile. WebKit
    // lets go of its own hold once this handler returns, so an answer that
    // came before then is handed over from the main loop.
    webkit_script_dialog_ref(dialog);
    const auto emitting = std::make_shared<bool>(true);
    const PageDialog::Kind kind = asked->kind();
    auto pending = PendingPageAnswer<PageDialog::Answer>::start(
        self.coordinator_, PageDialog::cancelled(), [dialog, kind, emitting](PageDialog::Answer answer) {
            if (kind == PageDialog::Kind::confirm) {
                webkit_script_dialog_confirm_set_confirmed(dialog, PageDialog::confirmed(answer));
            } else if (kind == PageDialog::Kind::prompt && answer) {
                // Without a text the prompt answers null.
                webkit_script_dialog_prompt_set_text(dialog, answer->c_str());
            }
            const auto close = [dialog] {
                webkit_script_dialog_close(dialog);
                webkit_script_dialog_unref(dialog);
            };
            if (*emitting) {
                Glib::signal_idle().connect_once(close);
            } else {
                close();
            }
        });
    auto dismiss = self.presenters_.dialogs->present(
        *window, *asked, [pending](PageDialog::Answer answer) { pending->answer(std::move(answer)); });
    pending->setDismiss(std::move(dismiss));
    *emitting = false;
    return TRUE;
}

int WebKitPageDialogs::onRunFileChooser(WebKitWebView* view, void* raw, void* data) {
    auto& self = *static_cast<WebKitPageDialogs*>(data);
    auto* request = static_cast<WebKitFileChooserRequest*>(g_object_ref(raw));
    const OpenPanelRequest asked(webkit_file_chooser_request_get_select_multiple(request));
    auto pending = PendingPageAnswer<OpenPanelRequest::Answer>::start(
        self.coordinator_, OpenPanelRequest::cancelled(), [request](OpenPanelRequest::Answer answer) {
            if (answer) {
                std::vector<const char*> paths;
                for (const auto& path : *answer) {
                    paths.push_back(path.c_str());
                }
                paths.push_back(nullptr);
                webkit_file_chooser_request_select_files(request, paths.data());
            } else {
                // The page's file input stays as it was.
                webkit_file_chooser_request_cancel(request);
            }
            g_object_unref(request);
        });
    auto dismiss = self.presenters_.openPanel->present(
        windowOf(view), asked, [pending](OpenPanelRequest::Answer answer) { pending->answer(std::move(answer)); });
    pending->setDismiss(std::move(dismiss));
    return TRUE;
}

}  // namespace velmora
