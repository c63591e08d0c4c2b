/*
 * Drives the share window inside the test process: a SendViewController is given a ShareRequest,
 * and the tests check the widgets, the phase of its model, the outbox on disk and the ShareEnding
 * it reports. The usual path is make(), startAndWait(), which pumps the main loop until the phase
 * is no longer `reading`, then a button press or key and another wait for the ending. Tests that
 * need the `reading` phase to last show the window themselves and never call start(). Key presses
 * go through PrivateDisplay, an X server of the test's own, and a controller shown there must be
 * destroyed before that display. GTK's settings are shared by the whole process, so tests that
 * turn them dark turn them back.
 */
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VelmoraDomain/send/SendDestination.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "VelmoraShareExtension/ui/SendViewController.h"
#include "VelmoraStyle/DesignTokens.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/AccessibleControls.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

// Last: Xlib defines macros (None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velmora {
namespace {

constexpr const char* group = "velmora-share-window-test";
using Case = ShareModel::Phase::Case;

// The names of the buttons in the window, in the order shown.
std::vector<std::string> buttonNames(Gtk::Widget& root) {
    // Walks the tree depth first, which gives the order of the children. A button is not searched
    // further, so widgets inside it add no names.
    std::vector<std::string> names;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (dynamic_cast<Gtk::Button*>(child) != nullptr) {
            // A hidden button fails here instead of being skipped, so an expected list of names
            // also says that those buttons are on screen.
            EXPECT_TRUE(child->get_mapped()) << child->get_name();
            names.push_back(child->get_name());
        } else {
            auto inner = buttonNames(*child);
            names.insert(names.end(), inner.begin(), inner.end());
        }
    }
    return names;
}

// Finds a label that must be shown and must take its text literally, since names and hosts come
// from outside and may look like markup. When there is none, the failure is recorded and a static
// empty label is returned, so the caller's reference stays valid and the test goes on.
Gtk::Label& label(Gtk::Widget& root, const std::string& name) {
    auto* found = dynamic_cast<Gtk::Label*>(findNamed(root, name));
    if (found == nullptr) {
        ADD_FAILURE() << "no label " << name;
        static Gtk::Label missing;
        return missing;
    }
    EXPECT_TRUE(found->get_mapped()) << name;
    EXPECT_FALSE(found->get_use_markup()) << name;
    return *found;
}

std::string textOf(Gtk::Widget& root, const std::string& name) {
    return label(root, name).get_text();
}

// Falls back to a static button as label() does, but doesn't check that the button is shown.
Gtk::Button& button(Gtk::Widget& root, const std::string& name) {
    auto* found = dynamic_cast<Gtk::Button*>(findNamed(root, name));
    if (found == nullptr) {
        ADD_FAILURE() << "no button " << name;
        static Gtk::Button missing;
        return missing;
    }
    return *found;
}

// Packs a colour as 0xRRGGBB for comparison with the palette. Adding 0.5 rounds to the nearest
// step: red 1, green 0.5, blue 0 gives 255, 128, 0, that is 0xff8000.
std::uint32_t rgbOf(const Gdk::RGBA& color) {
    auto channel = [](double value) { return static_cast<std::uint32_t>(value * 255 + 0.5); };
    return (channel(color.get_red()) << 16) | (channel(color.get_green()) << 8) | channel(color.get_blue());
}

// The widget's top edge in the window.
double topIn(Gtk::Widget& widget, Gtk::Widget& window) {
    graphene_rect_t bounds;
    // Measured relative to the window, so values taken in two phases can be compared.
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), window.gobj(), &bounds));
    return bounds.origin.y;
}

// The desktop asks for dark (or light) through both of GTK's settings: the
// dark preference and a dark variant of the theme. The share tool answers
// by putting them back to light at once.
void setDarkDesktop(bool dark) {
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_application_prefer_dark_theme() = dark;
    settings->property_gtk_theme_name() = dark ? "Adwaita-dark" : "Adwaita";
    // Lets work queued by the change run before the caller looks at the result.
    MainLoopPump::runPending();
}

// Brightness from 0 to 1 with the Rec. 709 weights, which add up to 1: white gives 1, pure red
// 0.2126. The channel values are used as stored, without undoing their gamma, which is enough for
// a rough light-or-dark check.
double luminance(std::uint32_t rgb) {
    return (0.2126 * ((rgb >> 16) & 0xff) + 0.7152 * ((rgb >> 8) & 0xff) + 0.0722 * (rgb & 0xff)) / 255;
}

// Besides saving a PNG, checks the sheet's width, two opposite corners of the canvas and that each
// control has an accessible name. The ASSERT leaves only this function, so the calling test
// continues after a failed snapshot.
void savePicture(Gtk::Widget& window, const std::string& name) {
    auto shot = WidgetSnapshot::take(window);
    ASSERT_TRUE(shot) << name;
    EXPECT_EQ(shot->width(), SendViewController::width) << name;
    // The sheet's canvas is white whatever the desktop's appearance.
    EXPECT_TRUE(WidgetSnapshot::near(shot->pixel(2, 2).rgb(), Palette::canvas.light)) << name;
    EXPECT_TRUE(WidgetSnapshot::near(shot->pixel(shot->width() - 3, shot->height() - 3).rgb(), Palette::canvas.light))
        << name;
    const auto file = WidgetSnapshot::artifactsDirectory() / name;
    EXPECT_TRUE(shot->savePng(file)) << file;
    EXPECT_THAT(accessible::unnamedControls(window), ::testing::IsEmpty()) << name;
}

class ShareWindowTest : public ::testing::Test {
protected:
    // The data home has to be set before forAppGroup, so that the store and the controllers made
    // later work in this test's folder. The saved destination is the default that tests may
    // replace.
    void SetUp() override {
        app = GtkTestApplication::get();
        ASSERT_TRUE(app);
        ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
        auto made = SendOutboxStore::forAppGroup(group);
        ASSERT_TRUE(made);
        store.emplace(*made);
        saveDestination("https://computer.example:8443", true);
    }

    // Needed before the members go: they are destroyed in reverse order, so `endings` would
    // disappear before the controller whose callback appends to it.
    void TearDown() override { controller.reset(); }

    void saveDestination(const std::string& origin, bool receivesFiles,
                         std::int64_t maxBytes = SendDestination::standardMaxBytes) {
        store->setDestination(SendDestination::make(*WebOrigin::parse(origin), receivesFiles, maxBytes));
    }

    // Writes the file under "shared", away from the outbox. The default of 1234 bytes is what the
    // size and limit checks count on.
    std::string sharedFile(const std::string& name, std::size_t size = 1234) {
        const auto file = data / ("shared/" + name);
        writeFile(file, std::string(size, 'x'));
        return file.string();
    }

    // Only builds the controller; nothing is read until start(). The new one is built before the
    // old one is released, so loops reset `controller` themselves to keep two from existing
    // together.
    SendViewController& make(ShareRequest request) {
        controller = std::make_unique<SendViewController>(app, group, std::move(request),
                                                          [this](ShareEnding ending) { endings.push_back(ending); });
        return *controller;
    }

    // Starts the controller and waits until the phase leaves `reading`.
    Gtk::Window& startAndWait(Case expected) {
        // start() leads to reading the item and showing the window, and the result arrives through
        // the main loop. Any phase other than `reading` ends the wait, so an unexpected one is
        // reported with its message instead of as a timeout.
        controller->start();
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return controller->model().currentPhase().kind() != Case::reading; }));
        EXPECT_EQ(controller->model().currentPhase().kind(), expected) << controller->model().currentPhase().message();
        EXPECT_TRUE(WidgetSnapshot::waitForFrames(controller->window()));
        return controller->window();
    }

    // Temporary names in the outbox, whether a copy still arriving or one already staged. Saved
    // items and the destination are not counted.
    std::set<std::string> scratchEntries() const {
        std::set<std::string> scratch;
        for (const auto& name : entryNames(store->directory())) {
            if (name.starts_with("incoming-") || name.starts_with("staging-")) scratch.insert(name);
        }
        return scratch;
    }

    Glib::RefPtr<Gtk::Application> app;
    SendTestFolder data;
    std::optional<SendOutboxStore> store;
    std::unique_ptr<SendViewController> controller;
    // Every ending the controller reports, in order. It is kept as a list so that a second report
    // for one request would show.
    std::vector<ShareEnding> endings;
};

TEST_F(ShareWindowTest, ReadingShowsTheProgressRowAndCancelInLightColoursOnADarkDesktop) {
    make({{SharedItemProvider::forFile(sharedFile("report.pdf"))}, std::nullopt});
    // Shown before the item is read: the phase stays `reading`.
    Gtk::Window& window = controller->window();
    // start() is not called here, so the test does by hand what is needed to show the window.
    app->add_window(window);
    window.present();
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));

    EXPECT_EQ(window.get_width(), SendViewController::width);
    EXPECT_EQ(window.get_height(), SendViewController::height);
    EXPECT_EQ(buttonNames(window), (std::vector<std::string>{"velmora-share-cancel"}));
    EXPECT_EQ(button(window, "velmora-share-cancel").get_label(), "Cancel");
    auto& title = label(window, "velmora-share-title");
    EXPECT_EQ(title.get_text(), "Send to my Computer");
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(title.gobj())), GTK_ACCESSIBLE_ROLE_HEADING);
    Gtk::Widget* status = findNamed(window, "velmora-share-status");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->get_mapped());
    // The cast gives null for anything but a label, which is the wanted result here.
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(status), nullptr) << "the progress row is one element, not its text";

    for (bool dark : {false, true}) {
        setDarkDesktop(dark);
        // The title must keep the light palette's ink in both rounds; a colour taken from a dark
        // theme would differ.
        EXPECT_EQ(rgbOf(title.get_style_context()->get_color()), Palette::ink.light);
        savePicture(window, dark ? "share-reading-dark-desktop.png" : "share-reading.png");
    }
    setDarkDesktop(false);

    // "Cancel" while reading ends the request at once.
    button(window, "velmora-share-cancel").activate();
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return !endings.empty(); }));
    EXPECT_THAT(endings, ::testing::ElementsAre(ShareEnding::cancelled));
    EXPECT_FALSE(window.get_visible());
}

TEST_F(ShareWindowTest, SendSavesTheFileAndDoneCompletesTheRequest) {
    const std::string file = sharedFile("Quarterly report.pdf");
    make({{SharedItemProvider::forFile(file)}, std::nullopt});
    // Once `ready`, the item has been staged in the outbox but is not yet an item of the store.
    Gtk::Window& window = startAndWait(Case::ready);

    EXPECT_EQ(buttonNames(window), (std::vector<std::string>{"velmora-share-cancel", "velmora-share-send"}));
    EXPECT_EQ(button(window, "velmora-share-send").get_label(), "Send");
    EXPECT_EQ(textOf(window, "velmora-share-filename"), "Quarterly report.pdf");
    // The 1234 bytes of sharedFile() are shown as 1 KB.
    EXPECT_EQ(textOf(window, "velmora-share-size"), "1 KB");
    // The destination was saved with port 8443; only the host name is shown.
    EXPECT_EQ(textOf(window, "velmora-share-destination"), "computer.example");
    EXPECT_EQ(textOf(window, "velmora-share-filename-label"), "file");
    EXPECT_EQ(textOf(window, "velmora-share-size-label"), "size");
    EXPECT_EQ(textOf(window, "velmora-share-destination-label"), "to");
    EXPECT_EQ(textOf(window, "velmora-share-footnote"),
              "It becomes a new private Thing on computer.example. Nobody else can open it until you share it.");
    EXPECT_EQ(findNamed(window, "velmora-share-status"), nullptr);
    // Taken now because the header is laid out again after sending; the value is compared in the
    // `saved` phase below.
    const double titleTopWhenReady = topIn(label(window, "velmora-share-title"), window);
    // As a keyboard user sees it: the focus ring on "Send", which Enter presses.
    ASSERT_NE(window.get_focus(), nullptr);
    EXPECT_EQ(window.get_focus()->get_name(), "velmora-share-send");
    // GTK draws the focus ring only while focus is marked visible, so it is switched on for the
    // picture.
    window.set_focus_visible(true);
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));
    savePicture(window, "share-ready.png");

    button(window, "velmora-share-send").activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return controller->model().currentPhase().kind() == Case::saved; }));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));
    // Only "Done" ends the sheet now; without "Cancel" the header shrinks to the mark.
    EXPECT_EQ(buttonNames(window), (std::vector<std::string>{"velmora-share-done"}));
    EXPECT_EQ(button(window, "velmora-share-done").get_label(), "Done");
    EXPECT_EQ(findNamed(window, "velmora-share-cancel"), nullptr);
    EXPECT_LT(topIn(label(window, "velmora-share-title"), window), titleTopWhenReady);
    EXPECT_EQ(textOf(window, "velmora-share-status"), "Saved on this device");
    EXPECT_EQ(textOf(window, "velmora-share-saved-note"),
              "It is not on your computer yet. Open Velmora and it goes to computer.example.");
    EXPECT_EQ(findNamed(window, "velmora-share-filename"), nullptr);
    savePicture(window, "share-saved.png");
    // Saving alone must not end the request. The user can still read the note, and the ending
    // comes with "Done".
    EXPECT_THAT(endings, ::testing::IsEmpty());

    button(window, "velmora-share-done").activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !endings.empty(); }));
    EXPECT_THAT(endings, ::testing::ElementsAre(ShareEnding::completed));
    EXPECT_FALSE(window.get_visible());

    const auto items = store->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].draft.filename, "Quarterly report.pdf");
    EXPECT_EQ(items[0].draft.sizeBytes, 1234);
    // Compares the saved bytes with what sharedFile() wrote, so a cut or empty copy fails even if
    // the recorded size is right.
    EXPECT_EQ(readFile(*store->payloadURL(items[0].draft)), std::string(1234, 'x'));
    EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(file)) << "the shared original is left alone";
}

TEST_F(ShareWindowTest, CancelOrClosingTheWindowWhenReadyDeletesTheStagedCopy) {
    for (const bool byWindow : {false, true}) {
        SCOPED_TRACE(byWindow ? "closing the window" : "Cancel");
        // Both rounds use the same fixture, so the ending of the first has to go before the second
        // is checked.
        endings.clear();
        make({{SharedItemProvider::forText("Buy milk")}, std::nullopt});
        Gtk::Window& window = startAndWait(Case::ready);
        EXPECT_EQ(textOf(window, "velmora-share-filename"), "Buy milk.txt");
        // Proves there is a staged copy to delete; otherwise the empty check after cancelling
        // would pass without meaning.
        ASSERT_THAT(scratchEntries(), ::testing::SizeIs(1));

        if (byWindow) {
            window.close();
        } else {
            button(window, "velmora-share-cancel").activate();
        }
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return !endings.empty(); }));
        EXPECT_THAT(endings, ::testing::ElementsAre(ShareEnding::cancelled));
        EXPECT_FALSE(window.get_visible());
        EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
        EXPECT_THAT(store->items(), ::testing::IsEmpty());
        controller.reset();
        // Destroying the controller after it has ended must not report a further cancel.
        EXPECT_EQ(endings.size(), 1u) << "the request ends once";
    }
}

TEST_F(ShareWindowTest, ShowsWhyNothingCanBeSentWithOnlyCancel) {
    const struct {
        const char* name;
        std::optional<bool> receivesFiles;  // none: nobody signed in
        std::int64_t maxBytes;
        int files;
        std::string sentence;
    } cases[] = {
        {"nobody signed in", std::nullopt, SendDestination::standardMaxBytes, 1,
         "Sign in first. Open Velmora, sign in to your computer, then share this again."},
        {"computer takes no files", false, SendDestination::standardMaxBytes, 1,
         "computer.example cannot take files from this device yet. Open it in a browser to add files there."},
        {"two files", true, SendDestination::standardMaxBytes, 2,
         "Velmora sends one file, photo, link or piece of text at a time."},
        {"no items at all", true, SendDestination::standardMaxBytes, 0,
         "Velmora sends one file, photo, link or piece of text at a time."},
        {"one byte too large", true, 1233, 1,
         "This is larger than 1 KB, the most your computer takes at once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round sets the destination anew, because the store keeps the one from the round
        // before. In the last case the limit is 1233 bytes and the file has 1234, so it is refused
        // by a single byte.
        if (c.receivesFiles) {
            saveDestination("https://computer.example:8443", *c.receivesFiles, c.maxBytes);
        } else {
            store->setDestination(std::nullopt);
        }
        ShareRequest request;
        // With `files` at 0 the request stays without providers, which must give the same sentence
        // as two files.
        for (int i = 0; i < c.files; ++i) {
            request.providers.push_back(SharedItemProvider::forFile(sharedFile("item-" + std::to_string(i) + ".bin")));
        }
        make(std::move(request));
        Gtk::Window& window = startAndWait(Case::unavailable);

        EXPECT_EQ(textOf(window, "velmora-share-status"), c.sentence);
        EXPECT_EQ(textOf(window, "velmora-share-nothing-sent"), "Nothing was saved or sent.");
        EXPECT_EQ(buttonNames(window), (std::vector<std::string>{"velmora-share-cancel"}));
        if (!c.receivesFiles) savePicture(window, "share-unavailable.png");

        button(window, "velmora-share-cancel").activate();
        // Asks the controller rather than `endings`, which is not cleared in this loop and would
        // already hold the ending of an earlier round.
        EXPECT_TRUE(MainLoopPump::runUntil([&] { return controller->ending().has_value(); }));
        EXPECT_EQ(controller->ending(), ShareEnding::cancelled);
        EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
        EXPECT_THAT(store->items(), ::testing::IsEmpty());
        controller.reset();
    }
}

// An outbox folder replaced by a link is named in the sentence, which wraps
// to fit the sheet however long the path.
TEST_F(ShareWindowTest, AnOutboxFolderThatCannotBeWrittenIsNamed) {
    const std::filesystem::path outbox = store->directory();
    const std::filesystem::path elsewhere = data / "elsewhere";
    // The link leads to a real folder, so a plain write through it could succeed. The refusal is
    // therefore about the link, not about a missing target.
    std::filesystem::create_directories(elsewhere);
    std::filesystem::remove_all(outbox);
    std::filesystem::create_directory_symlink(elsewhere, outbox);
    make({{SharedItemProvider::forFile(sharedFile("report.pdf"))}, std::nullopt});
    Gtk::Window& window = startAndWait(Case::unavailable);
    EXPECT_EQ(textOf(window, "velmora-share-status"), ShareModel::outboxUnwritableMessage(outbox));
    // The line above compares with the model's own message; this one makes sure that the message
    // really contains the path.
    EXPECT_NE(textOf(window, "velmora-share-status").find(outbox.string()), std::string::npos);
    EXPECT_EQ(buttonNames(window), (std::vector<std::string>{"velmora-share-cancel"}));
    savePicture(window, "share-outbox-unwritable.png");
}

TEST_F(ShareWindowTest, LongNamesAreCutInTheMiddleOrWrappedAndMarkupStaysText) {
    // Too long for one line of the sheet, so the destination, the footnote and the saved note all
    // have to cope with it.
    const std::string host = "a-rather-long-computer-name-for-its-owner.with-an-even-longer-hosting-provider.example";
    saveDestination("https://" + host, true);
    const std::string name =
        "<big>Quarterly &amp; budget review for the northern region, with every appendix and the minutes of "
        "all four meetings (final, really final).pdf";
    make({{SharedItemProvider::forFile(sharedFile(name))}, std::nullopt});
    Gtk::Window& window = startAndWait(Case::ready);

    auto& filename = label(window, "velmora-share-filename");
    EXPECT_EQ(std::string(filename.get_text()), name);
    // The layout holds the text after any markup has been parsed. If "<big>" were taken as a tag
    // it would be missing here, and "&amp;" would have become "&", while get_text() alone might
    // not show the difference.
    EXPECT_EQ(std::string(filename.get_layout()->get_text()), name) << "markup is shown as typed";
    EXPECT_TRUE(filename.get_layout()->is_ellipsized());
    // The name fills its two lines and is cut in the middle, which keeps both the start and the
    // ".pdf" at the end in view.
    EXPECT_EQ(filename.get_layout()->get_line_count(), 2);
    EXPECT_EQ(filename.get_ellipsize(), Pango::EllipsizeMode::MIDDLE);
    auto& destination = label(window, "velmora-share-destination");
    EXPECT_LE(destination.get_layout()->get_line_count(), 2);
    // The label column keeps its width beside a long value.
    EXPECT_EQ(label(window, "velmora-share-filename-label").get_width(), 40);
    EXPECT_EQ(label(window, "velmora-share-destination-label").get_width(), 40);
    // The footnote grows to show the whole host name.
    auto& footnote = label(window, "velmora-share-footnote");
    // Unlike the file name, this sentence must not be cut: it says which computer receives the
    // file.
    EXPECT_FALSE(footnote.get_layout()->is_ellipsized());
    EXPECT_GE(footnote.get_layout()->get_line_count(), 2);
    savePicture(window, "share-long-names.png");

    button(window, "velmora-share-send").activate();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return controller->model().currentPhase().kind() == Case::saved; }));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));
    auto& note = label(window, "velmora-share-saved-note");
    EXPECT_EQ(std::string(note.get_text()), "It is not on your computer yet. Open Velmora and it goes to " + host + ".");
    // The same holds after saving, where the note names the host again.
    EXPECT_FALSE(note.get_layout()->is_ellipsized());
    savePicture(window, "share-saved-long-host.png");
}

// GTK's own drawing too (a title bar GTK draws, the theme's widgets):
// under a dark preference and a dark theme, set before the window opens or
// while it is shown, GTK stays in the light theme and the window is light.
TEST_F(ShareWindowTest, StaysLightThroughoutUnderADarkPreferenceAndADarkTheme) {
    for (const bool beforeOpening : {true, false}) {
        SCOPED_TRACE(beforeOpening ? "dark before the window opens" : "dark while it is shown");
        // In this round the settings are already dark when the controller is built; in the other
        // they change under a window on screen. The two need separate handling: correcting the
        // start state and reacting to a change.
        if (beforeOpening) setDarkDesktop(true);
        make({{SharedItemProvider::forFile(sharedFile("report.pdf"))}, std::nullopt});
        Gtk::Window& window = controller->window();
        app->add_window(window);
        window.present();
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));
        if (!beforeOpening) setDarkDesktop(true);

        auto settings = Gtk::Settings::get_default();
        EXPECT_FALSE(settings->property_gtk_application_prefer_dark_theme().get_value());
        EXPECT_EQ(settings->property_gtk_theme_name().get_value(), "Adwaita");
        // A frame drawn before the settings were put back could still be dark, so new frames are
        // awaited before the picture is taken.
        ASSERT_TRUE(WidgetSnapshot::waitForFrames(window));
        auto shot = WidgetSnapshot::take(window);
        ASSERT_TRUE(shot);
        // Averages the brightness of all pixels, so a dark title bar or widget counts even where
        // the corner check doesn't look. Text costs little: a white window with 5 % black pixels
        // averages 0.95, above the 0.9 asked for.
        double total = 0;
        for (int y = 0; y < shot->height(); ++y) {
            for (int x = 0; x < shot->width(); ++x) total += luminance(shot->pixel(x, y).rgb());
        }
        EXPECT_GT(total / (shot->width() * shot->height()), 0.9) << "the window is light on the whole";
        EXPECT_TRUE(WidgetSnapshot::near(shot->pixel(2, 2).rgb(), Palette::canvas.light));
        EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() / (beforeOpening ? "share-reading-dark-theme.png"
                                                                               : "share-reading-dark-theme-later.png")));
        controller.reset();
        // The settings outlive the window, so later tests would otherwise start dark.
        setDarkDesktop(false);
    }
}

// A display of this test's own, so that the key it types reaches only its
// window whatever else runs beside it.
class PrivateDisplay {
public:
    // Starts Xvfb and lets it choose a free display number, which it writes to the pipe. Any step
    // that fails leaves ready() false, so callers must check it before using the display.
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                              "-screen", "0", "800x600x24", nullptr};
        GError* error = nullptr;
        // The child must inherit the pipe's write end, hence the flag that leaves descriptors
        // open, and it must stay unreaped so that the destructor can wait for it.
        const bool started = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                                    G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                                                                    G_SPAWN_STDOUT_TO_DEV_NULL |
                                                                    G_SPAWN_STDERR_TO_DEV_NULL),
                                           nullptr, nullptr, &server_, &error);
        ::close(fds[1]);
        if (!started) {
            ADD_FAILURE() << "Xvfb: " << error->message;
            g_error_free(error);
            ::close(fds[0]);
            return;
        }
        // Reads up to the line end: "99" and a newline give display ":99". The read blocks until
        // the server has written its number. Because this process has closed its own write end, a
        // server that dies first ends the read, and the number stays empty.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = Gdk::Display::open(name_);
        // A second connection, apart from GTK's, sends the keys; to the window they arrive like
        // input from a keyboard.
        typist_ = XOpenDisplay(name_.c_str());
    }
    // Both connections close before the server is stopped, because Xlib by default ends the whole
    // process when it loses its server. Waiting for the server afterwards leaves no zombie.
    ~PrivateDisplay() {
        if (typist_ != nullptr) XCloseDisplay(typist_);
        if (display_) display_->close();
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const Glib::RefPtr<Gdk::Display>& display() const { return display_; }
    bool ready() const { return display_ && typist_ != nullptr; }

    // Presses and releases a key on the keyboard, as a person would.
    void type(KeySym key) {
        // XTest takes the key's position on the keyboard, not its symbol, so the symbol is looked
        // up in this server's layout.
        const KeyCode code = XKeysymToKeycode(typist_, key);
        XTestFakeKeyEvent(typist_, code, True, CurrentTime);
        XTestFakeKeyEvent(typist_, code, False, CurrentTime);
        // Sends the buffered events without waiting for an effect. The caller has to run the main
        // loop until the window has reacted.
        XFlush(typist_);
    }

private:
    // 0 means that no server was started and there is nothing to stop.
    GPid server_ = 0;
    std::string name_;
    Glib::RefPtr<Gdk::Display> display_;
    Display* typist_ = nullptr;
};

TEST_F(ShareWindowTest, EscapeClosesTheWindowAsItsOwnCloseDoes) {
    // Lives until the end of the test body, which is before TearDown, so each controller shown on
    // it is reset inside the loop.
    PrivateDisplay screen;
    ASSERT_TRUE(screen.ready());
    // Ready: Escape is "Cancel" and the staged copy goes; saved: it is "Done".
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved" : "ready");
        endings.clear();
        make({{SharedItemProvider::forText("Buy milk")}, std::nullopt});
        // Has to come before startAndWait() presents the window, so that it opens on the private
        // display.
        controller->window().set_display(screen.display());
        Gtk::Window& window = startAndWait(Case::ready);
        if (saved) {
            controller->model().send();
            ASSERT_TRUE(MainLoopPump::runUntil([&] { return controller->model().currentPhase().kind() == Case::saved; }));
        }
        // A key typed before the window has the keyboard would not reach it, and the wait for the
        // ending would time out.
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return window.is_active(); })) << "the window has the keyboard";
        // On the phase's own button, never on "Cancel": Escape alone cancels.
        ASSERT_NE(window.get_focus(), nullptr);
        EXPECT_EQ(window.get_focus()->get_name(), saved ? "velmora-share-done" : "velmora-share-send");

        screen.type(XK_Escape);
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return !endings.empty(); }));
        EXPECT_THAT(endings, ::testing::ElementsAre(saved ? ShareEnding::completed : ShareEnding::cancelled));
        EXPECT_FALSE(window.get_visible());
        EXPECT_THAT(scratchEntries(), ::testing::IsEmpty());
        // Depends on the order of the rounds: the cancelled one comes first and leaves nothing,
        // then the saved one adds the single item.
        EXPECT_THAT(store->items(), ::testing::SizeIs(saved ? 1 : 0));
        controller.reset();
    }
}

// Enter is the sheet's default action, as in the sheet the window stands
// for: "Send" once the item is read, then "Done".
TEST_F(ShareWindowTest, EnterSendsThenIsDone) {
    PrivateDisplay screen;
    ASSERT_TRUE(screen.ready());
    make({{SharedItemProvider::forFile(sharedFile("report.pdf"))}, std::nullopt});
    controller->window().set_display(screen.display());
    Gtk::Window& window = startAndWait(Case::ready);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return window.is_active(); })) << "the window has the keyboard";
    ASSERT_NE(window.get_focus(), nullptr);
    EXPECT_EQ(window.get_focus()->get_name(), "velmora-share-send");

    screen.type(XK_Return);
    // Also stops at an ending, so that an Enter taken as "Cancel" is reported by the next line
    // rather than as a timeout.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !endings.empty() || controller->model().currentPhase().kind() == Case::saved; }));
    ASSERT_THAT(endings, ::testing::IsEmpty()) << "Enter cancelled";
    EXPECT_THAT(store->items(), ::testing::SizeIs(1));

    // Pressed only after `saved` has been seen, so this Enter meets "Done" and cannot press "Send"
    // twice.
    screen.type(XK_Return);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !endings.empty(); }));
    EXPECT_THAT(endings, ::testing::ElementsAre(ShareEnding::completed));
    EXPECT_FALSE(window.get_visible());
    // Its window goes before the display it is on, and without touching the
    // default button deleted with the view (a critical ends the test here).
    const GLogLevelFlags fatal = g_log_set_always_fatal(G_LOG_LEVEL_CRITICAL);
    // Reset here and not left to TearDown, because `screen` closes its display when the test body
    // ends.
    controller.reset();
    // Puts back the mask that the earlier call returned, so that criticals in later tests are
    // treated as before.
    g_log_set_always_fatal(fatal);
}

}  // namespace
}  // namespace velmora
