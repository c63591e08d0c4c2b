#pragma once

// What the end-to-end tests share. Each test process runs inside the fake
// world (tests/e2e/in-fake-world.sh): the fake computer and control origin
// answer on their own names, each answer about two seconds late, and the
// program trusts them only through the system's CA bundle of that world.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include "VelmoraApp/ui/shell/VelmoraApplication.h"
#include "VelmoraApp/ui/sheets/WebAuthenticationSheet.h"
#include "tests/support/OwnerKeyring.h"
#include "tests/support/WidgetTree.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::e2e {

// Every answer of the fake takes about two seconds; a sign-in is a chain of them.
inline constexpr std::chrono::milliseconds patience{150000};
inline constexpr const char* controlOrigin = "https://control.example.test:8443";
inline constexpr const char* computerHost = "computer.example.test";
inline constexpr const char* waitingLabel = "Laptop browser";

// The built programs' Info.json, with the fake world's control origin.
nlohmann::json launchInfo();
std::filesystem::path programFolder();
// Where the fake world's computer copies the uploads it received.
std::filesystem::path fakeUploadsFolder();

// The widget of that name in any shown window of the process.
Gtk::Widget* findShown(const std::string& name);
// The text of the shown label of that name; empty when there is none.
std::string shownText(const std::string& name);
// Clicks the shown, sensitive button of that name; false when there is none.
bool click(const std::string& name);

WebAuthenticationSheet* shownSignInSheet();
// The web view under `root`, if any.
WebKitWebView* webViewIn(Gtk::Widget& root);
// Whether `view` has finished loading a page with this title.
bool showsTitle(WebKitWebView* view, const std::string& title);
void runScript(WebKitWebView* view, const std::string& script);


// Watches the main loop from within: a timer that asks the window for a new
// frame every 20 ms and records the longest wait between two of its turns
// and the frames painted. Blocking work on the main thread shows as a gap.
class LoopWatch {
public:
    explicit LoopWatch(Gtk::Widget& window);
    ~LoopWatch();
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

    std::chrono::milliseconds longestGap() const;
    int framesPainted() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The program as a person starts it: the application registered and its
// window shown; the test pumps the main loop.
class RunningProgram {
public:
    RunningProgram();
    ~RunningProgram();

    VelmoraApplication& application() { return *application_; }
    Gtk::Window& window() { return *application_->window(); }
    AppModel& model() { return application_->model(); }
    bool launched() const { return launched_; }

    // Waits for the welcome screen or the shell.
    bool waitForScreen(const std::string& name);
    // From the welcome screen through the sign-in sheet's "approve" to the
    // shell showing the computer's Home page.
    ::testing::AssertionResult signIn();
    // Home's web view, once the shell shows.
    WebKitWebView* homeView();

    // Ends the program as closing its window would, then waits for its
    // work to settle.
    void quit();

private:
    std::unique_ptr<VelmoraApplication> application_;
    bool launched_ = false;
};

// Saves a picture of `widget` into the test artifacts for a person to look
// at. A picture is not a check: one that cannot be taken (no frame came in
// time on a loaded machine) is said on standard error, and the test goes on.
void savePicture(Gtk::Widget& widget, const std::string& name);

}  // namespace velmora::e2e
