#include "VelmoraApp/ui/dialogs/FileChooserSavePanel.h"

#include <glib.h>

#include <system_error>

#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/dialog.h>

namespace velmora {

// One dialog on screen, until it answers or is closed.
class FileChooserSavePanel::Shown final : public SavePanelPresenter::Panel {
public:
    Shown(Glib::RefPtr<Gtk::FileChooserNative> dialog, Answer answer)
        : dialog_(std::move(dialog)), answer_(std::move(answer)) {}

    ~Shown() override { close(); }

    void open(const Answerer& answerer) {
        if (answerer) {
            answered_ = Glib::signal_idle().connect([this, answerer] {
                deliver(answerer(*dialog_));
                return false;
            });
            return;
        }
        response_ = dialog_->signal_response().connect([this](int response) {
            std::optional<std::filesystem::path> chosen;
            if (response == Gtk::ResponseType::ACCEPT) {
                if (const auto file = dialog_->get_file(); file && !file->get_path().empty()) {
                    chosen = file->get_path();
                }
            }
            deliver(chosen);
        });
        dialog_->show();
    }

    // Hiding the dialog gives no response: whoever closes it runs its
    // cancel path itself.
    void close() override {
        response_.disconnect();
        answered_.disconnect();
        if (answer_) {
            answer_ = nullptr;
            retire();
        }
    }

private:
    void deliver(const std::optional<std::filesystem::path>& chosen) {
        response_.disconnect();
        if (!answer_) return;
        // The answer may close and delete this panel: nothing here is used after it.
        const Answer answer = std::exchange(answer_, nullptr);
        retire();
        answer(chosen);
    }

    // GTK's own chooser window stays among the toplevels, hidden, as long
    // as the chooser exists (see retireWindow): it goes with the chooser,
    // at once, also from inside the chooser's own response.
    void retire() {
        if (!dialog_) return;
        dialog_->hide();
        dialog_.reset();
    }

    Glib::RefPtr<Gtk::FileChooserNative> dialog_;
    Answer answer_;
    sigc::connection response_;
    sigc::connection answered_;
};

FileChooserSavePanel::FileChooserSavePanel(Answerer answerer) : answerer_(std::move(answerer)) {}

std::filesystem::path FileChooserSavePanel::startFolder() {
    std::error_code error;
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        downloads != nullptr && std::filesystem::is_directory(downloads, error)) {
        return downloads;
    }
    return g_get_home_dir();
}

Gtk::Window* FileChooserSavePanel::activeWindow() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (window->is_active() && window->get_visible()) return window;
    }
    return nullptr;
}

std::unique_ptr<SavePanelPresenter::Panel> FileChooserSavePanel::show(const std::string& suggestedName,
                                                                      Answer answer) {
    auto dialog = Gtk::FileChooserNative::create("Save", Gtk::FileChooser::Action::SAVE);
    // Not the folder the program was started from: a download belongs with
    // the person's downloads.
    dialog->set_current_folder(Gio::File::create_for_path(startFolder().string()));
    dialog->set_current_name(suggestedName);
    dialog->set_create_folders(true);
    if (Gtk::Window* window = activeWindow()) {
        dialog->set_transient_for(*window);
        dialog->set_modal(true);
    }
    auto shown = std::make_unique<Shown>(dialog, std::move(answer));
    shown->open(answerer_);
    return shown;
}

}  // namespace velmora
