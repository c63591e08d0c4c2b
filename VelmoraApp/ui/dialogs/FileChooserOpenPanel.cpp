#include "VelmoraApp/ui/dialogs/FileChooserOpenPanel.h"

#include <memory>
#include <utility>
#include <vector>

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/window.h>

namespace velmora {

namespace {

std::vector<std::filesystem::path> chosenFiles(Gtk::FileChooserNative& chooser) {
    std::vector<std::filesystem::path> paths;
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(chooser.gobj()));
    const guint count = g_list_model_get_n_items(files);
    for (guint index = 0; index < count; ++index) {
        auto* file = static_cast<GFile*>(g_list_model_get_item(files, index));
        // Only local files can be handed to the page.
        if (char* path = g_file_get_path(file)) {
            paths.emplace_back(path);
            g_free(path);
        }
        g_object_unref(file);
    }
    g_object_unref(files);
    return paths;
}

// The panel on screen, until its answer or its dismissal.
struct ShownPanel {
    Glib::RefPtr<Gtk::FileChooserNative> chooser;
    std::function<void(OpenPanelRequest::Answer)> answered;

    // GTK's own chooser window stays among the toplevels, hidden, as long
    // as the chooser exists (see retireWindow): it goes with the chooser,
    // at once, also from inside the chooser's own response.
    void retire() {
        if (!chooser) return;
        chooser->hide();
        chooser.reset();
    }
};

}  // namespace

std::function<void()> FileChooserOpenPanel::present(Gtk::Window* window, const OpenPanelRequest& request,
                                                    std::function<void(OpenPanelRequest::Answer)> answered) {
    auto shown = std::make_shared<ShownPanel>();
    shown->answered = std::move(answered);
    shown->chooser = Gtk::FileChooserNative::create("Open", Gtk::FileChooser::Action::OPEN);
    Gtk::FileChooserNative& chooser = *shown->chooser;
    if (window != nullptr) {
        chooser.set_transient_for(*window);
    }
    chooser.set_modal(true);
    chooser.set_select_multiple(request.allowsMultipleSelection());
    chooser.signal_response().connect([weak = std::weak_ptr<ShownPanel>(shown), request](int response) {
        const auto shown = weak.lock();
        if (!shown) {
            return;
        }
        auto answered = std::exchange(shown->answered, nullptr);
        if (!answered) {
            return;  // dismissed meanwhile
        }
        const bool accepted = response == Gtk::ResponseType::ACCEPT;
        // Read before the chooser goes, which may take this handler with it.
        auto answer =
            request.answer(accepted, accepted ? chosenFiles(*shown->chooser) : std::vector<std::filesystem::path>());
        shown->retire();
        answered(std::move(answer));
    });
    chooser.show();
    // Hiding the chooser sends no response: the view's closing answers it.
    return [shown] {
        if (std::exchange(shown->answered, nullptr)) {
            shown->retire();
        }
    };
}

}  // namespace velmora
