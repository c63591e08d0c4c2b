/*
 * Drives the real application inside the test process, finding widgets by name and pumping the
 * main loop until a condition holds or patience runs out. RunningProgram launches the application,
 * walks it through sign-in and tears it down so that another start can follow. Its steps rest on
 * the lookup helpers, which search the shown windows afresh on each call, so no widget pointer is
 * kept across a screen change. LoopWatch runs beside them on the same loop and measures how long
 * that loop was held up.
 */
#include <gtest/gtest.h>

#include "tests/e2e/EndToEnd.h"

#include <iostream>

#include <cstdlib>
#include <thread>

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <webkit/webkit.h>

#include "VelmoraApp/platform/BundleInfo.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/ui/shell/RootView.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"

namespace velmora::e2e {

std::filesystem::path programFolder() { return VELMORA_PROGRAM_FOLDER; }

// Only the loaded copy gets the other origin; Info.json on disk is not written.
nlohmann::json launchInfo() {
    nlohmann::json info = BundleInfo::load(programFolder() / "Info.json");
    info["VelmoraControlOrigin"] = controlOrigin;
    return info;
}

std::filesystem::path fakeUploadsFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp ? tmp : "/tmp") / "fake-uploads";
}

Gtk::Widget* findShown(const std::string& name) {
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window->get_visible()) continue;
        // A widget can exist without being on screen, for example on a hidden stack page, so it
        // must be mapped as well as found.
        if (auto* found = findNamed(*window, name); found && found->get_mapped()) return found;
    }
    return nullptr;
}

// The cast of a null pointer is null too, so a missing widget and one that is not a label both
// give empty text.
std::string shownText(const std::string& name) {
    auto* label = dynamic_cast<Gtk::Label*>(findShown(name));
    return label ? std::string(label->get_text()) : std::string();
}

bool click(const std::string& name) {
    auto* widget = findShown(name);
    if (widget == nullptr || !widget->is_sensitive()) return false;
    return widget->activate();
}

// Passes over a sheet that has ended but is still visible, so a caller never gets one that is
// finished.
WebAuthenticationSheet* shownSignInSheet() {
    for (auto* window : Gtk::Window::list_toplevels()) {
        auto* sheet = dynamic_cast<WebAuthenticationSheet*>(window);
        if (sheet != nullptr && sheet->get_visible() && !sheet->hasEnded()) return sheet;
    }
    return nullptr;
}

WebKitWebView* webViewIn(Gtk::Widget& root) {
    // Asks the GObject type system, since a view of the WebKit C API has no gtkmm class to cast
    // to. The root itself counts as a match.
    if (WEBKIT_IS_WEB_VIEW(root.gobj())) return WEBKIT_WEB_VIEW(root.gobj());
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* found = webViewIn(*child)) return found;
    }
    return nullptr;
}

// Accepts a null view, so a wait can pass homeView() directly while Home is not there yet.
bool showsTitle(WebKitWebView* view, const std::string& title) {
    if (view == nullptr || webkit_web_view_is_loading(view)) return false;
    const char* shown = webkit_web_view_get_title(view);
    return shown != nullptr && title == shown;
}

// Returns before the script has run, and with no callback neither its result nor an error is
// reported. Callers wait for the visible effect instead.
void runScript(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Lives on the heap because the timer and the paint handler hold its bare address; the destructor
// disconnects both before it is freed.
struct LoopWatch::State {
    Gtk::Widget* window = nullptr;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::chrono::milliseconds longest{0};
    int frames = 0;
    sigc::connection timer;
    gulong paintHandler = 0;
    GdkFrameClock* clock = nullptr;
};

// The watch must end before its window does, since every turn of the timer uses the window.
LoopWatch::LoopWatch(Gtk::Widget& window) : state_(std::make_shared<State>()) {
    state_->window = &window;
    state_->timer = Glib::signal_timeout().connect(
        [state = state_.get()] {
            const auto now = std::chrono::steady_clock::now();
            // A gap is recorded only when the timer runs again: turns at 0, 20 and 920 ms make the
            // longest 900. A stall still under way is not yet counted.
            state->longest =
                std::max(state->longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - state->last));
            state->last = now;
            state->window->queue_draw();
            return true;
        },
        20);
    // The frame clock is null while the window is unrealized, and then the painted count stays 0.
    // Otherwise the added reference keeps the clock alive until the destructor has disconnected
    // from it.
    state_->clock = gtk_widget_get_frame_clock(window.gobj());
    if (state_->clock != nullptr) {
        g_object_ref(state_->clock);
        state_->paintHandler = g_signal_connect_swapped(
            state_->clock, "after-paint", G_CALLBACK(+[](State* state) { ++state->frames; }), state_.get());
    }
}

LoopWatch::~LoopWatch() {
    state_->timer.disconnect();
    if (state_->clock != nullptr) {
        g_signal_handler_disconnect(state_->clock, state_->paintHandler);
        g_object_unref(state_->clock);
    }
}

std::chrono::milliseconds LoopWatch::longestGap() const { return state_->longest; }
int LoopWatch::framesPainted() const { return state_->frames; }

RunningProgram::RunningProgram() : application_(std::make_unique<VelmoraApplication>(launchInfo())) {
    // A constructor cannot return a failure, so tests check launched() before going on.
    launched_ = application_->launch();
}

// Harmless after an explicit quit(), which returns at once when the application is gone. The
// accessors dereference that same pointer, so they must not be called after quit().
RunningProgram::~RunningProgram() { quit(); }

bool RunningProgram::waitForScreen(const std::string& name) {
    return MainLoopPump::runUntil([&] { return findShown(name) != nullptr; }, patience);
}

WebKitWebView* RunningProgram::homeView() {
    auto* page = findShown("velmora-home-page");
    return page ? webViewIn(*page) : nullptr;
}

::testing::AssertionResult RunningProgram::signIn() {
    if (!waitForScreen("velmora-welcome")) return ::testing::AssertionFailure() << "no welcome screen";
    if (!click("velmora-sign-in")) return ::testing::AssertionFailure() << "no sign-in button to press";
    WebAuthenticationSheet* sheet = nullptr;
    if (!MainLoopPump::runUntil(
            [&] {
                // Kept outside the lambda so that the failure message below can describe the last
                // sheet seen, or say there was none.
                sheet = shownSignInSheet();
                return sheet != nullptr && showsTitle(sheet->webView(), "Sign in");
            },
            patience))
    {
        auto failure = ::testing::AssertionFailure() << "the sign-in sheet never showed the control origin's form";
        if (sheet == nullptr) return failure << " (no sheet)";
        const char* uri = webkit_web_view_get_uri(sheet->webView());
        const char* title = webkit_web_view_get_title(sheet->webView());
        return failure << " (at " << (uri ? uri : "-") << ", title " << (title ? title : "-") << ", "
                       << (webkit_web_view_is_loading(sheet->webView()) ? "loading" : "loaded") << ")";
    }
    // As a person's press on "approve" submits the form.
    runScript(sheet->webView(), "document.getElementById('approve').click();");
    if (!waitForScreen("velmora-shell")) return ::testing::AssertionFailure() << "the shell never showed";
    // The view is looked up on each turn, because it may appear only after the shell does.
    if (!MainLoopPump::runUntil([&] { return showsTitle(homeView(), "Home"); }, patience))
        return ::testing::AssertionFailure() << "Home never showed the computer's Home page";
    return ::testing::AssertionSuccess();
}

void RunningProgram::quit() {
    if (!application_) return;
    // The application goes first, so that no new work starts from its window while the remaining
    // workers are waited for.
    application_.reset();
    // Workers of the program hand back their results before the next start.
    MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }, patience);
    // Runs what is already queued on the main loop once the worker count has reached zero.
    MainLoopPump::runPending();
    // The next start is a new instance only once this one's name is free.
    const bool released = MainLoopPump::runUntil(
        [] {
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            // Without a session bus no name can be held, so there is nothing to wait for.
            if (bus == nullptr) return true;
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", VelmoraApplication::applicationId), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            // Starts as owned, so a failed call counts as "not free yet" and is tried again on the
            // next turn.
            gboolean owned = TRUE;
            if (reply != nullptr) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            g_object_unref(bus);
            return owned == FALSE;
        },
        patience);
    EXPECT_TRUE(released) << "the ended program still holds its name on the session bus";
}

void savePicture(Gtk::Widget& widget, const std::string& name) {
    auto picture = WidgetSnapshot::take(widget);
    if (!picture || !picture->savePng(WidgetSnapshot::artifactsDirectory() / ("e2e-" + name + ".png")))
        std::cerr << "no picture e2e-" << name << ".png: the window drew no frame in time\n";
}

}  // namespace velmora::e2e
