// Page dialogs and the open panel of a real web view: a page's alert,
// confirm, prompt and file inputs reach the presenters, and the page reads
// the answers; the view's closing of its dialogs gives the cancel answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <webkit/webkit.h>

#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/webview/webkit/WebKitPageDialogs.h"
#include "tests/gui/ScriptEvaluation.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WindowTest.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;

namespace {

// Loads a small forms page into a real web view and checks both directions of its dialogs: what
// the page asks reaches a presenter, and what the presenter answers comes back as the script's
// value. All tests but the last use recording presenters, which keep each request together with
// its answer callback, so the test decides when and how to reply. The last test leaves the view
// its default presenters and works the real window. The usual path is to evaluate a script, wait
// for the recorded dialog, answer or close it, then wait for the evaluation to finish. Waiting
// pumps the main loop, because the web view's replies arrive through it.
constexpr const char* pageAddress = "https://computer.example:8443/pages/forms";
// The page reports through its title, which C++ can read without another script. It starts as
// "ready", and choosing a.txt and b.txt in the second input turns it into "many:a.txt,b.txt".
constexpr const char* pageHtml = R"(<!doctype html>
<html><head><title>ready</title></head><body>
<h1>Forms</h1>
<input type="file" id="one">
<input type="file" id="many" multiple>
<script>
  for (const id of ["one", "many"]) {
    document.getElementById(id).addEventListener("change", (event) => {
      document.title = id + ":" + Array.from(event.target.files, (file) => file.name).join(",");
    });
  }
</script>
</body></html>)";

// Answers dialogs the way the test says, without a window.
class ScriptedDialogs : public PageDialogPresenter {
public:
    struct Shown {
        PageDialog dialog;
        std::function<void(PageDialog::Answer)> answer;
        // Set only by the closing function that present returns, so it tells a dialog closed by
        // the view from one that was answered.
        bool dismissed = false;
    };

    // The returned function only sets the flag and answers nothing. A cancel answer that the page
    // reads after a closing therefore comes from the view, not from this presenter.
    std::function<void()> present(Gtk::Window&, const PageDialog& dialog,
                                  std::function<void(PageDialog::Answer)> answered) override {
        shown.push_back(std::make_shared<Shown>(Shown{dialog, std::move(answered)}));
        // The closing function shares ownership of the entry, so it stays valid when the vector
        // grows and moves its pointers.
        return [last = shown.back()] { last->dismissed = true; };
    }

    std::vector<std::shared_ptr<Shown>> shown;
};

class ScriptedOpenPanel : public OpenPanelPresenter {
public:
    struct Shown {
        OpenPanelRequest request;
        // The window can be null here, unlike for page dialogs, so its presence is recorded rather
        // than the pointer.
        bool hadWindow;
        std::function<void(OpenPanelRequest::Answer)> answer;
    };

    // Closing does nothing here, and the answer callback stays in the list, so a test can still
    // call it after the view has closed its dialogs.
    std::function<void()> present(Gtk::Window* window, const OpenPanelRequest& request,
                                  std::function<void(OpenPanelRequest::Answer)> answered) override {
        shown.push_back(Shown{request, window != nullptr, std::move(answered)});
        return [] {};
    }

    std::vector<Shown> shown;
};

std::string title(WebKitWebView* view) {
    // WebKit gives null for a view without a title, and a std::string must not be built from null.
    const char* shown = webkit_web_view_get_title(view);
    return shown != nullptr ? shown : "";
}

Gtk::Window* pageDialogWindow() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        // Hidden windows are passed over, so a dialog that is closed but not yet destroyed already
        // counts as gone.
        if (window->get_name() == "velmora-page-dialog" && window->get_visible()) return window;
    }
    return nullptr;
}

// One owner web view in a window, showing the forms page.
class PageDialogTest : public WindowTest {
protected:
    PageDialogTest() : WindowTest(640, 480) {}

    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function. The wrapper ends this
        // one too, before window_ is used.
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        view_ = makeView();
        window_->set_child(*view_);
        ASSERT_TRUE(showsForms(*view_));
    }

    void TearDown() override {
        // The view is destroyed before the base teardown runs, in the reverse order of SetUp.
        view_.reset();
        WindowTest::TearDown();
    }

    // Called without presenters, this builds a view that shows its own dialog windows, which the
    // last test relies on.
    static std::unique_ptr<OwnerWebView> makeView(PageDialogPresenters presenters = {}) {
        const auto address = Url::parse(pageAddress).value();
        // The policy's origin is taken from the same address as the document, so the two cannot
        // drift apart.
        OwnerWebViewFields fields(HomeDocument::bundled(pageHtml, address),
                                  WebNavigationPolicy(WebOrigin::fromURL(address).value(), std::nullopt),
                                  WebSessionOpener(nullptr));
        OwnerWebViewOptions options;
        options.pageDialogs = std::move(presenters);
        return std::make_unique<OwnerWebView>(fields, std::move(options));
    }

    static bool showsForms(OwnerWebView& view) {
        // Both conditions are needed: the title can already be set while the rest of the page is
        // still loading.
        return MainLoopPump::runUntil(
            [&] { return title(view.webView()) == "ready" && !webkit_web_view_is_loading(view.webView()); });
    }

    // The shown view again, its dialogs answered by the test.
    void useScriptedPresenters() {
        // The old view leaves the window first, since assigning view_ on the next line destroys
        // it.
        window_->unset_child();
        view_ = makeView(PageDialogPresenters{scripted_, panel_});
        window_->set_child(*view_);
        ASSERT_TRUE(showsForms(*view_));
    }

    // Waits for the next dialog the page raises.
    std::shared_ptr<ScriptedDialogs::Shown> nextDialog() {
        // Only dialogs recorded after this count is taken are noticed. Call this right after
        // evaluate, without pumping the loop between them, or the wait runs out and null comes
        // back.
        const std::size_t before = scripted_->shown.size();
        if (!MainLoopPump::runUntil([&] { return scripted_->shown.size() > before; })) return nullptr;
        return scripted_->shown.back();
    }

    static std::optional<std::string> finish(const std::shared_ptr<Evaluation>& evaluation) {
        // An ASSERT macro needs a function returning void, so a timeout is reported with EXPECT
        // and the value is returned as it then stands.
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return evaluation->done; }));
        return evaluation->value;
    }

    WebKitWebView* webView() { return view_->webView(); }

    std::unique_ptr<OwnerWebView> view_;
    std::shared_ptr<ScriptedDialogs> scripted_ = std::make_shared<ScriptedDialogs>();
    std::shared_ptr<ScriptedOpenPanel> panel_ = std::make_shared<ScriptedOpenPanel>();
};

TEST_F(PageDialogTest, ThePageReadsEachDialogsAnswer) {
    useScriptedPresenters();
    struct Case {
        const char* script;
        PageDialog::Kind kind;
        const char* message;
        const char* defaultText;
        // An empty optional means cancel, while an empty string means OK without text. For confirm
        // that is the whole difference between "false" and "true".
        PageDialog::Answer answer;
        const char* pageRead;
    };
    // An alert has no value of its own, so its script ends in 'went on' to prove that it resumed.
    // Prompts pass through JSON.stringify to keep their results apart: typed text reads as "typed"
    // with its quotes, empty text as two quotes, and a cancel as a bare null.
    const Case cases[] = {
        {"alert('Saved <b>it</b>'); 'went on'", PageDialog::Kind::alert, "Saved <b>it</b>", "", "", "went on"},
        {"confirm('Delete it?')", PageDialog::Kind::confirm, "Delete it?", "", "", "true"},
        {"confirm('Delete it?')", PageDialog::Kind::confirm, "Delete it?", "", std::nullopt, "false"},
        {"JSON.stringify(prompt('Name?', 'first'))", PageDialog::Kind::prompt, "Name?", "first", "typed",
         "\"typed\""},
        // "OK" on an empty field is the empty text, not null.
        {"JSON.stringify(prompt('Name?'))", PageDialog::Kind::prompt, "Name?", "", "", "\"\""},
        {"JSON.stringify(prompt('Name?', 'first'))", PageDialog::Kind::prompt, "Name?", "first", std::nullopt,
         "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto evaluation = evaluate(webView(), c.script);
        auto shown = nextDialog();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->dialog.kind(), c.kind);
        // The title is the host and port of pageAddress, so a person can see which site is asking.
        EXPECT_EQ(shown->dialog.title(), "computer.example:8443");
        EXPECT_EQ(shown->dialog.message(), c.message);
        EXPECT_EQ(shown->dialog.defaultText(), c.defaultText);
        EXPECT_FALSE(evaluation->done) << "the page waits for the answer";
        shown->answer(c.answer);
        EXPECT_EQ(finish(evaluation), c.pageRead);
    }
    // Answered dialogs have left the view's list.
    view_->coordinator().closeDialogs();
    // Closing the view's dialogs runs the closing function of those still listed. A flag that
    // stays false therefore shows that the answer took the dialog off the list.
    for (const auto& shown : scripted_->shown) EXPECT_FALSE(shown->dismissed);
}

TEST_F(PageDialogTest, ClosingTheViewsDialogsGivesEachItsCancelAnswer) {
    useScriptedPresenters();
    struct Case {
        const char* script;
        const char* pageRead;
    };
    const Case cases[] = {
        {"alert('Wait'); 'went on'", "went on"},
        {"confirm('Delete it?')", "false"},
        {"JSON.stringify(prompt('Name?', 'first'))", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto evaluation = evaluate(webView(), c.script);
        auto shown = nextDialog();
        ASSERT_TRUE(shown);
        view_->coordinator().closeDialogs();
        // Checked without pumping the loop, so closeDialogs must call the closing function before
        // it returns.
        EXPECT_TRUE(shown->dismissed);
        EXPECT_EQ(finish(evaluation), c.pageRead);
        shown->answer("late");  // the window's own answer after the closing is dropped
    }
    // The page still works after the dropped answers.
    EXPECT_EQ(finish(evaluate(webView(), "'alive'")), "alive");
}

TEST_F(PageDialogTest, AnEndedWebProcessClosesTheOpenDialog) {
    useScriptedPresenters();
    auto evaluation = evaluate(webView(), "confirm('Delete it?')");
    auto shown = nextDialog();
    ASSERT_TRUE(shown);
    webkit_web_view_terminate_web_process(webView());
    // Nobody answers this dialog. The view has to notice the lost process and close it by itself.
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return shown->dismissed; }));
    // The evaluation must end as well, but its value is not checked, because the page that would
    // have computed it is gone.
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return evaluation->done; }));
    // The view reloads its page, whose dialogs work as before.
    ASSERT_TRUE(showsForms(*view_));
    auto again = evaluate(webView(), "confirm('Again?')");
    auto next = nextDialog();
    ASSERT_TRUE(next);
    next->answer("");
    EXPECT_EQ(finish(again), "true");
}

TEST_F(PageDialogTest, AViewWithoutAWindowAnswersAsCancelledWithoutShowing) {
    // This view gets the recording presenters but is never put into a window, so the empty list at
    // the end shows that it did not call them.
    auto unshown = makeView(PageDialogPresenters{scripted_, panel_});
    ASSERT_TRUE(showsForms(*unshown));
    EXPECT_EQ(finish(evaluate(unshown->webView(), "confirm('Delete it?')")), "false");
    EXPECT_EQ(finish(evaluate(unshown->webView(), "JSON.stringify(prompt('Name?', 'x'))")), "null");
    EXPECT_TRUE(scripted_->shown.empty());
}

TEST_F(PageDialogTest, LeavingAPageIsNeverAsked) {
    useScriptedPresenters();
    // Counts WebKit's requests before any handler (the view's own answers them).
    static int beforeUnload = 0;
    // The counter is static because the hook is a plain C function pointer and cannot capture. It
    // is reset so that a repeated run in the same process starts from zero.
    beforeUnload = 0;
    const guint signal = g_signal_lookup("script-dialog", WEBKIT_TYPE_WEB_VIEW);
    // An emission hook sees the signal for every web view, whichever handlers are connected, so it
    // counts requests that never reach a presenter.
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        +[](GSignalInvocationHint*, guint count, const GValue* values, gpointer) -> gboolean {
            // The first value is the web view itself and the second is the dialog, so at least two
            // are needed before reading index 1.
            if (count > 1) {
                auto* dialog = static_cast<WebKitScriptDialog*>(g_value_get_boxed(&values[1]));
                if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
                    ++beforeUnload;
            }
            // Returning TRUE keeps the hook installed; FALSE would remove it after its first call.
            return TRUE;
        },
        nullptr, nullptr);
    // A page that asks to stay, after a click of the owner's.
    EXPECT_EQ(finish(evaluate(webView(),
                              "window.addEventListener('beforeunload', (e) => { e.preventDefault(); "
                              "e.returnValue = 'Stay?'; }); document.body.click(); 'armed'")),
              "armed");
    webkit_web_view_load_html(webView(), "<title>next</title>", "https://computer.example:8443/pages/next");
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return title(webView()) == "next"; }));
    // The hook belongs to the signal, not to this view, so leaving it in place would carry it into
    // later tests.
    g_signal_remove_emission_hook(signal, hook);
    // Exactly one request shows that WebKit did ask. Without this, the empty list below would also
    // pass if the page had never objected.
    EXPECT_EQ(beforeUnload, 1);
    EXPECT_TRUE(scripted_->shown.empty());
}

TEST_F(PageDialogTest, TheOpenPanelFillsTheFileInputOrLeavesItAsItWas) {
    useScriptedPresenters();
    const auto folder = std::filesystem::temp_directory_path() / "velmora-open-panel";
    // An existing folder is accepted and the files are rewritten, so leftovers from a run that
    // stopped early do no harm.
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(folder / name) << name;

    // Unlike confirm, clicking a file input does not hold up the script, so the evaluation
    // finishes first and the panel is awaited separately.
    EXPECT_TRUE(finish(evaluate(webView(), "document.getElementById('many').click(); 'clicked'")));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return panel_->shown.size() == 1; }));
    EXPECT_TRUE(panel_->shown[0].request.allowsMultipleSelection());
    EXPECT_TRUE(panel_->shown[0].hadWindow);
    panel_->shown[0].answer(std::vector<std::filesystem::path>{folder / "a.txt", folder / "b.txt"});
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return title(webView()) == "many:a.txt,b.txt"; })) << title(webView());

    EXPECT_TRUE(finish(evaluate(webView(), "document.getElementById('one').click(); 'clicked'")));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return panel_->shown.size() == 2; }));
    EXPECT_FALSE(panel_->shown[1].request.allowsMultipleSelection());
    panel_->shown[1].answer(std::nullopt);
    EXPECT_EQ(finish(evaluate(webView(), "String(document.getElementById('one').files.length)")), "0");
    // The title still carries the earlier choice, so the cancelled panel raised no change event
    // either.
    EXPECT_EQ(title(webView()), "many:a.txt,b.txt");

    // An open panel still waiting when the view closes its dialogs leaves the input unchanged.
    EXPECT_TRUE(finish(evaluate(webView(), "document.getElementById('one').click(); 'clicked'")));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return panel_->shown.size() == 3; }));
    view_->coordinator().closeDialogs();
    panel_->shown[2].answer(std::vector<std::filesystem::path>{folder / "a.txt"});  // dropped
    EXPECT_EQ(finish(evaluate(webView(), "String(document.getElementById('one').files.length)")), "0");
    std::filesystem::remove_all(folder);
}

TEST_F(PageDialogTest, APromptIsAWindowModalMessageDialogOverTheViewsWindow) {
    auto evaluation = evaluate(webView(), "JSON.stringify(prompt('Your name for the guest list?', 'Ada'))");
    ASSERT_TRUE(MainLoopPump::runUntil([] { return pageDialogWindow() != nullptr; }));
    Gtk::Window& dialog = *pageDialogWindow();
    EXPECT_TRUE(dialog.get_modal());
    EXPECT_EQ(dialog.get_transient_for(), window_.get());
    auto* field = findNamed<Gtk::Entry>(dialog, "velmora-page-dialog-field");
    auto* ok = findNamed<Gtk::Button>(dialog, "velmora-page-dialog-ok");
    auto* cancel = findNamed<Gtk::Button>(dialog, "velmora-page-dialog-cancel");
    // All three are checked together before any is dereferenced below.
    ASSERT_TRUE(field && ok && cancel);
    EXPECT_EQ(field->get_text(), "Ada");
    EXPECT_EQ(ok->get_label(), "OK");
    EXPECT_EQ(cancel->get_label(), "Cancel");

    const auto picture = WidgetSnapshot::take(dialog);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / "page-dialog-prompt.png"));
    EXPECT_THAT(accessible::unnamedControls(dialog), ::testing::IsEmpty());

    field->set_text("Grace");
    ok->activate();
    EXPECT_EQ(finish(evaluation), "\"Grace\"");
    // The page may have its answer before the window is gone, so the disappearance gets a wait of
    // its own.
    EXPECT_TRUE(MainLoopPump::runUntil([] { return pageDialogWindow() == nullptr; }));

    // Closed by the view: the window goes and the page gets its cancel answer.
    auto closed = evaluate(webView(), "confirm('Delete it?')");
    ASSERT_TRUE(MainLoopPump::runUntil([] { return pageDialogWindow() != nullptr; }));
    EXPECT_EQ(findNamed<Gtk::Button>(*pageDialogWindow(), "velmora-page-dialog-cancel") != nullptr, true);
    view_->coordinator().closeDialogs();
    EXPECT_EQ(finish(closed), "false");
    EXPECT_EQ(pageDialogWindow(), nullptr);
}

}  // namespace
