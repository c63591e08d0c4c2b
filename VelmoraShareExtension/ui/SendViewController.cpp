#include "VelmoraShareExtension/ui/SendViewController.h"

#include <gtkmm/shortcutcontroller.h>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraShareExtension/ui/LightAppearance.h"
#include "VelmoraShareExtension/ui/ShareView.h"
#include "VelmoraStyle/DesignTokens.h"

namespace velmora {

SendViewController::SendViewController(Glib::RefPtr<Gtk::Application> application,
                                       std::optional<std::string> appGroup, ShareRequest request, Ended ended,
                                       ShareModel::PostToMain postToMain)
    : application_(std::move(application)),
      request_(std::move(request)),
      ended_(std::move(ended)),
      model_(std::make_unique<ShareModel>(std::move(appGroup), std::move(postToMain))) {
    model_->setFinish([this](bool saved) { finish(saved); });

    // The sheet always draws the light values of the tokens; the theme's own
    // widgets (the spinner) stay in the light theme with it.
    DesignTokens::install(AppearanceChoice::alwaysLight);
    lightAppearance_ = std::make_unique<LightAppearance>();

    window_.set_name("velmora-share-window");
    window_.set_title("Velmora");
    window_.set_default_size(width, height);
    window_.add_css_class(ShareView::sheetClass);
    window_.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    window_.set_hide_on_close(true);
    // Closing the window is "Cancel" (or "Done" once saved).
    window_.signal_close_request().connect(
        [this] {
            if (!ending_) model_->close();
            return false;
        },
        false);
    // Escape closes the window, as its close button does.
    auto keys = Gtk::ShortcutController::create();
    keys->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                             Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                 window_.close();
                                                 return true;
                                             })));
    window_.add_controller(keys);
    view_ = std::make_unique<ShareView>(*model_);
    window_.set_child(*view_);
}

SendViewController::~SendViewController() {
    // The window would keep pointing at the view's default button (GTK does
    // not forget it when the view is taken out) and touch it once deleted.
    window_.unset_default_widget();
    window_.unset_child();
    view_.reset();
    if (application_) application_->remove_window(window_);
    // The model's destructor waits for a copy still running and deletes
    // whatever was staged and not saved.
    model_.reset();
}

void SendViewController::start() {
    if (started_) return;
    started_ = true;
    if (application_) application_->add_window(window_);
    window_.present();
    // GTK gives a new window's focus to its first button, "Cancel": Enter
    // would then cancel. No control has it while the item is read; "Send"
    // takes it once there is one.
    if (model_->currentPhase().kind() == ShareModel::Phase::Case::reading) window_.unset_focus();
    model_->load(request_.providers, request_.title);
}

void SendViewController::close() {
    if (ending_) return;
    model_->close();
}

void SendViewController::finish(bool saved) {
    if (ending_) return;
    ending_ = saved ? ShareEnding::completed : ShareEnding::cancelled;
    window_.set_visible(false);
    if (ended_) ended_(*ending_);
}

std::optional<std::string> SendViewController::appGroup(const nlohmann::json& info) {
    if (!info.is_object()) return std::nullopt;
    const auto found = info.find("VelmoraAppGroup");
    if (found == info.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

ShareModel::PostToMain SendViewController::defaultPostToMain() {
    return [](std::move_only_function<void()> job) { postToMainLoop(std::move(job)); };
}

}  // namespace velmora
