#include "VelmoraApp/ui/dialogs/MessageDialogPresenter.h"

#include "VelmoraApp/ui/common/Accessibility.h"

#include <memory>
#include <string>
#include <utility>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/messagedialog.h>

#include "VelmoraApp/ui/common/WindowRetirement.h"

namespace velmora {

namespace {

constexpr int promptFieldWidth = 260;

// One dialog on screen, until its answer or its dismissal.
struct ShownDialog {
    std::unique_ptr<Gtk::MessageDialog> window;
    Gtk::Entry* field = nullptr;
    std::function<void(PageDialog::Answer)> answered;

    // Takes the window away; it is deleted once its signal handlers are done.
    void close() { retireWindow(std::move(window)); }
};

}  // namespace

std::function<void()> MessageDialogPresenter::present(Gtk::Window& parent, const PageDialog& dialog,
                                                      std::function<void(PageDialog::Answer)> answered) {
    auto shown = std::make_shared<ShownDialog>();
    shown->answered = std::move(answered);
    // The page's texts are plain text, never markup.
    shown->window = std::make_unique<Gtk::MessageDialog>(parent, dialog.title(), false, Gtk::MessageType::OTHER,
                                                         Gtk::ButtonsType::NONE, true);
    Gtk::MessageDialog& window = *shown->window;
    window.set_name("velmora-page-dialog");
    window.set_secondary_text(dialog.message(), false);
    window.set_hide_on_close(true);

    // "OK" is the first button and the default; it sits at the end of the
    // row, where the desktop puts the button that goes on.
    // Each button is read once, by its own text.
    if (dialog.kind() != PageDialog::Kind::alert) {
        auto* cancel = window.add_button(std::string(PageDialog::cancelButton), Gtk::ResponseType::CANCEL);
        cancel->set_name("velmora-page-dialog-cancel");
        nameOnlyByLabel(*cancel, std::string(PageDialog::cancelButton));
    }
    auto* ok = window.add_button(std::string(PageDialog::okButton), Gtk::ResponseType::OK);
    ok->set_name("velmora-page-dialog-ok");
    nameOnlyByLabel(*ok, std::string(PageDialog::okButton));
    window.set_default_response(Gtk::ResponseType::OK);

    if (dialog.hasField()) {
        auto* field = Gtk::make_managed<Gtk::Entry>();
        field->set_name("velmora-page-dialog-field");
        field->set_text(dialog.defaultText());
        field->set_activates_default(true);
        field->set_size_request(promptFieldWidth, -1);
        window.get_message_area()->append(*field);
        shown->field = field;
    }

    window.signal_response().connect([weak = std::weak_ptr<ShownDialog>(shown), dialog](int response) {
        const auto shown = weak.lock();
        if (!shown || !shown->window) {
            return;  // dismissed meanwhile
        }
        const std::string text = shown->field != nullptr ? std::string(shown->field->get_text()) : std::string();
        const PageDialog::Answer answer = dialog.answer(response == Gtk::ResponseType::OK, text);
        shown->close();
        if (auto answered = std::exchange(shown->answered, nullptr)) {
            answered(answer);
        }
    });
    window.present();
    if (shown->field != nullptr) {
        shown->field->grab_focus();
    }
    return [shown] {
        shown->answered = nullptr;
        shown->close();
    };
}

}  // namespace velmora
