#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include "VelmoraDomain/send/SharedItemProvider.h"
#include "VelmoraShareExtension/core/ShareModel.h"

namespace velmora {

class LightAppearance;
class ShareView;

// What another program handed the share tool: the items in the order given
// and an optional title.
struct ShareRequest {
    std::vector<SharedItemProvider> providers;
    std::optional<std::string> title;
};

// How a share request ended.
enum class ShareEnding {
    completed,  // the item was saved; nothing is handed back
    cancelled,  // nothing was saved
};

// The share tool's controller: owns the model, builds the sheet's window,
// starts reading the request's items, and ends the request exactly once,
// through the model's close() ("Cancel", "Done", closing the window, or
// close() here).
class SendViewController {
public:
    using Ended = std::function<void(ShareEnding)>;

    static constexpr int width = 420;
    static constexpr int height = 440;

    // `appGroup` names the shared container; `ended` hears the request's end
    // once, after the window has been hidden.
    SendViewController(Glib::RefPtr<Gtk::Application> application, std::optional<std::string> appGroup,
                       ShareRequest request, Ended ended,
                       ShareModel::PostToMain postToMain = defaultPostToMain());
    ~SendViewController();
    SendViewController(const SendViewController&) = delete;
    SendViewController& operator=(const SendViewController&) = delete;

    // Shows the window and starts reading the items; only the first call acts.
    void start();
    // Ends the request as the sheet's "Cancel" or "Done" would.
    void close();

    ShareModel& model() { return *model_; }
    Gtk::Window& window() { return window_; }
    const std::optional<ShareEnding>& ending() const { return ending_; }

    // The value of "VelmoraAppGroup" in the bundle information, only when it is text.
    static std::optional<std::string> appGroup(const nlohmann::json& info);
    static ShareModel::PostToMain defaultPostToMain();

private:
    void finish(bool saved);

    Glib::RefPtr<Gtk::Application> application_;
    ShareRequest request_;
    Ended ended_;
    std::unique_ptr<ShareModel> model_;
    std::unique_ptr<LightAppearance> lightAppearance_;
    Gtk::Window window_;
    std::unique_ptr<ShareView> view_;
    std::optional<ShareEnding> ending_;
    bool started_ = false;
};

}  // namespace velmora
