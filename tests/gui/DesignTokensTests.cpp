/*
 * Checks that the palette's tokens, the style sheets and the pixels GTK finally draws agree in
 * both appearances. Colours travel as 0xRRGGBB numbers: a test puts widgets in a shown window,
 * takes a snapshot and compares it with the palette's value, exactly on flat areas and within a
 * tolerance on text, whose edges are smoothed. The style and the appearance belong to the whole
 * display, not to one test, so the fixture installs the style and returns to light before each
 * test. Sizes and pixels can be read only after the window is shown and laid out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <giomm/resource.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include "VelmoraStyle/DesignTokens.h"
#include "tests/support/ScreenReading.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;

namespace {

// Mixes each channel on its own and rounds to the nearest whole value. Ink 0x1C1B18 over white at
// 0.8 gives 0x494946: the first channel is 28 * 0.8 + 255 * 0.2 = 73.4, so 73 or 0x49. An opacity
// of 1 gives `top` unchanged.
std::uint32_t blend(std::uint32_t top, std::uint32_t bottom, double opacity) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double a = (top >> shift) & 0xFF;
        const double b = (bottom >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(a * opacity + b * (1 - opacity) + 0.5) << shift;
    }
    return out;
}

std::string hex(std::uint32_t rgb) {
    // Room for six digits and the closing null, which is enough for a 24-bit colour. Comparing
    // text makes a failure print as a readable colour.
    char text[8];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(rgb));
    return text;
}

// Switches the desktop preference the tokens follow when no portal answers
// (the test bus has none), and waits until the style sheet has followed.
bool switchAppearance(Appearance appearance) {
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = appearance == Appearance::dark;
    // The style sheet follows the setting through the main loop, so the tokens are asked again
    // until they report the wanted appearance. Callers assert on the result, because colours read
    // before that belong to the other appearance.
    return MainLoopPump::runUntil([&] { return DesignTokens::install().appearance() == appearance; });
}

Gtk::Label& labelOf(Gtk::Button& button) {
    // Holds for a button made from a text, whose child is a plain label; a button with another
    // child must not be passed in.
    auto* label = dynamic_cast<Gtk::Label*>(button.get_child());
    EXPECT_NE(label, nullptr);
    return *label;
}

int naturalWidth(Gtk::Widget& widget) {
    int minimum = 0, natural = 0, minimumBaseline = 0, naturalBaseline = 0;
    // The -1 puts no limit on the height, so this is the width the widget asks for by itself,
    // whatever space it was given.
    widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimumBaseline, naturalBaseline);
    return natural;
}

// The border box of `widget` inside `ancestor`, in whole pixels.
struct Frame {
    int x, y, width, height;
};
// Both widgets must hang in the same window and be laid out, or there are no bounds to compute.
// Fractions are cut off, so an origin of 12.7 becomes 12.
Frame frameIn(Gtk::Widget& widget, Gtk::Widget& ancestor) {
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), ancestor.gobj(), &bounds));
    return Frame{static_cast<int>(bounds.origin.x), static_cast<int>(bounds.origin.y),
                 static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height)};
}

// Among the pixels of `frame`, the one closest to `expected`, as its
// largest channel difference.
int closestDistance(const WidgetSnapshot& shot, Frame frame, std::uint32_t expected) {
    // Starts at the largest possible distance, so an empty frame yields 255 and fails any limit
    // set by the tests.
    int best = 255;
    for (int y = frame.y; y < frame.y + frame.height; ++y) {
        for (int x = frame.x; x < frame.x + frame.width; ++x) {
            const std::uint32_t rgb = shot.pixel(x, y).rgb();
            // A pixel is as far off as its worst channel: 0x201B10 against 0x1C1B18 differs by 4,
            // 0 and 8 and counts as 8. One channel that fits cannot hide another that does not.
            int worst = 0;
            for (int shift : {16, 8, 0}) {
                worst = std::max(worst, std::abs(static_cast<int>((rgb >> shift) & 0xFF) -
                                                 static_cast<int>((expected >> shift) & 0xFF)));
            }
            best = std::min(best, worst);
        }
    }
    return best;
}

class DesignTokensTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = GtkTestApplication::get();
        ASSERT_TRUE(app_);
        DesignTokens::install();
        // A test that loops over both appearances ends in dark, so each test starts by going back
        // to light.
        ASSERT_TRUE(switchAppearance(Appearance::light));
    }

    // A window on the canvas colour holding `child`.
    void show(Gtk::Widget& child) {
        window_ = std::make_unique<Gtk::Window>();
        window_->set_title("Design tokens");
        // The window paints the canvas itself, so the test's widgets lie on a known colour
        // wherever they paint nothing.
        window_->add_css_class(DesignTokens::backgroundClass(Palette::canvas));
        window_->set_child(child);
        app_->add_window(*window_);
        window_->present();
    }

    void TearDown() override {
        // There is no window when a test never called show(). The widgets of a test are locals of
        // its body and are gone by now.
        if (window_) {
            window_->unset_child();
        }
    }

    Glib::RefPtr<Gtk::Application> app_;
    std::unique_ptr<Gtk::Window> window_;  // made once GTK is up
};

TEST_F(DesignTokensTest, EachTokenResolvesToItsLightOrDarkValue) {
    struct Case {
        PaletteColor token;
        std::uint32_t light;
        std::uint32_t dark;
    };
    // The values are written out here and not taken from the palette, so a change of a palette
    // value has to be made in both places on purpose.
    for (const Case& c : {Case{Palette::canvas, 0xFFFFFF, 0x161513}, Case{Palette::ink, 0x1C1B18, 0xEDEAE2},
                          Case{Palette::softFill, 0xF4F1E8, 0x24221E}, Case{Palette::negative, 0xB3261E, 0xE8877A}}) {
        for (auto [appearance, expected] : {std::pair{Appearance::light, c.light}, {Appearance::dark, c.dark}}) {
            const Gdk::RGBA color = c.token.rgba(appearance);
            // A channel comes back as a fraction from 0 to 1. Adding a half before the cut keeps
            // 22 / 255 at 22, where a tiny loss of precision would otherwise make it 21.
            const auto channel = [](double v) { return static_cast<std::uint32_t>(v * 255 + 0.5); };
            EXPECT_EQ(hex((channel(color.get_red()) << 16) | (channel(color.get_green()) << 8) |
                          channel(color.get_blue())),
                      hex(expected))
                << c.token.name;
            EXPECT_EQ(color.get_alpha(), 1.0);
        }
    }
    // One token has two spellings: underscores for the colour's name in the sheets, hyphens in
    // class names.
    EXPECT_EQ(Palette::secondaryInk.cssColorName(), "velmora_secondary_ink");
    EXPECT_EQ(DesignTokens::colorClass(Palette::softFill), "velmora-color-soft-fill");
}

// The sheets parse; each palette defines every token, and nothing else, at
// the token's value for its appearance; the rules name only palette colours
// and style every token.
TEST_F(DesignTokensTest, TheSheetsAgreeWithThePalette) {
    // Reads a sheet twice: once through GTK's parser to gather its errors, then as raw text for
    // the searches below. The error handler is connected before loading, because the errors are
    // emitted while the sheet is parsed.
    const auto load = [](const char* path) {
        auto provider = Gtk::CssProvider::create();
        std::vector<std::string> errors;
        provider->signal_parsing_error().connect(
            [&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
                errors.push_back(section->to_string() + ": " + error.what());
            });
        provider->load_from_resource(path);
        EXPECT_THAT(errors, ::testing::IsEmpty()) << path;
        const auto bytes = Gio::Resource::lookup_data_global(path);
        gsize size = 0;
        // Resource data carries its length and need not end in a null, so the string is built from
        // both. It copies the text before `bytes` lets go of it.
        const auto* data = static_cast<const char*>(bytes->get_data(size));
        return std::string(data, size);
    };
    // Captures the name and exactly six digits. A colour written in another form, such as three
    // digits, is not matched, so its token is missing from the map and the comparison fails.
    const std::regex definition(R"(@define-color\s+([a-z_]+)\s+#([0-9A-Fa-f]{6})\s*;)");
    // Stops at the hyphen, so "@define-color" reads as "define"; the loop over the rules skips
    // that word. Any other at-rule would be taken for an unknown colour and fail.
    const std::regex reference(R"(@([a-z_]+))");

    std::set<std::string> tokenNames;
    for (const auto& token : Palette::all) tokenNames.insert(token.cssColorName());
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const std::string palette = load(DesignTokens::paletteResource(appearance));
        std::map<std::string, std::string> defined;
        for (auto it = std::sregex_iterator(palette.begin(), palette.end(), definition); it != std::sregex_iterator();
             ++it) {
            // emplace keeps the first entry and says so, where plain assignment would silently let
            // a second definition win.
            EXPECT_TRUE(defined.emplace((*it)[1], (*it)[2]).second) << "defined twice: " << (*it)[1];
        }
        std::map<std::string, std::string> expected;
        // hex() writes capitals, so the palettes must too: "f4f1e8" matches the pattern but not
        // the expected "F4F1E8".
        for (const auto& token : Palette::all) expected[token.cssColorName()] = hex(token.value(appearance));
        EXPECT_EQ(defined, expected);
    }

    const std::string rules = load(DesignTokens::styleSheetResource);
    for (auto it = std::sregex_iterator(rules.begin(), rules.end(), reference); it != std::sregex_iterator(); ++it) {
        if ((*it)[1] != "define") {
            EXPECT_TRUE(tokenNames.contains((*it)[1])) << "not a palette colour: " << (*it)[1];
        }
    }
    // The loop above passes over the word "define", so definitions in the rules are looked for
    // separately.
    EXPECT_EQ(rules.find("@define-color"), std::string::npos) << "colours belong in the palettes";
    for (const auto& token : Palette::all) {
        const std::string name = token.kebabName();
        // The search is for literal text, one space and the brace included. That keeps a token
        // from being found in a longer name that starts the same way, and it means a selector
        // followed by a comma or a line break is not found.
        for (const std::string& selector :
             {"." + DesignTokens::colorClass(token) + " {", "." + DesignTokens::backgroundClass(token) + " {",
              "button.velmora-pill.velmora-tint-" + name + " {"}) {
            EXPECT_NE(rules.find(selector), std::string::npos) << selector;
        }
    }
}

TEST_F(DesignTokensTest, APillIsItsLabelPlus56WideAndAtLeast44High) {
    Gtk::Box column(Gtk::Orientation::VERTICAL, 12);
    std::vector<std::unique_ptr<Gtk::Button>> buttons;
    // Texts of very different lengths show that the 56 is added to the label's own width and is
    // not a fixed or minimum width.
    for (const char* text : {"OK", "Sign in", "Send what is waiting"}) {
        for (bool filled : {true, false}) {
            auto button = std::make_unique<Gtk::Button>(text);
            PillButtonStyle(filled, Palette::ink).apply(*button);
            // Without this the column would stretch every pill to its own width, and the width
            // given below would be the column's.
            button->set_halign(Gtk::Align::START);
            column.append(*button);
            buttons.push_back(std::move(button));
        }
    }
    show(column);
    // Frames and bounds exist only after a layout, so this has to come before anything is measured
    // against the column.
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(column));

    for (auto& button : buttons) {
        Gtk::Label& label = labelOf(*button);
        const int labelWidth = naturalWidth(label);
        SCOPED_TRACE(std::string(label.get_text()) + (button->has_css_class("velmora-pill-filled") ? " filled" : ""));
        // What the pill asks for; the frame below checks that it was also given just that.
        EXPECT_EQ(naturalWidth(*button), labelWidth + 56);
        const Frame frame = frameIn(*button, column);
        EXPECT_EQ(frame.width, labelWidth + 56);
        EXPECT_EQ(frame.height, 44);
        const auto font = label.get_pango_context()->get_font_description();
        EXPECT_EQ(font.get_weight(), Pango::Weight::MEDIUM);
    }
}

TEST_F(DesignTokensTest, APillDrawsTheColoursOfEachAppearanceAndState) {
    Gtk::Box row(Gtk::Orientation::HORIZONTAL, 16);
    // The snapshot is taken of the row and not of the window, so the row has to paint the canvas
    // itself.
    row.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    row.set_size_request(-1, 64);  // canvas above and below the pills
    Gtk::Button filled("Sign in");
    Gtk::Button plain("Sign in");
    PillButtonStyle(true, Palette::ink).apply(filled);
    PillButtonStyle(false, Palette::ink).apply(plain);
    for (Gtk::Button* button : {&filled, &plain}) {
        // Keeps the pills at 44 in a row of 64. That leaves 10 pixels of canvas above, so the
        // pixel read just outside a pill lies within the picture.
        button->set_valign(Gtk::Align::CENTER);
        row.append(*button);
    }
    show(row);

    struct State {
        const char* name;
        bool pressed;
        bool disabled;
    };
    // The same two buttons go through all six combinations of appearance and state, so each round
    // must set every state it depends on.
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        ASSERT_TRUE(switchAppearance(appearance));
        const std::uint32_t canvas = Palette::canvas.value(appearance);
        const std::uint32_t ink = Palette::ink.value(appearance);
        const std::uint32_t softFill = Palette::softFill.value(appearance);
        for (const State& state : {State{"resting", false, false}, State{"pressed", true, false},
                                   State{"disabled", false, true}}) {
            for (Gtk::Button* button : {&filled, &plain}) {
                if (state.pressed) {
                    // The false adds the flag to those already set and does not clear the others.
                    button->set_state_flags(Gtk::StateFlags::ACTIVE, false);
                } else {
                    // Undoes the press of an earlier round; without it the disabled pills would
                    // still be drawn as pressed.
                    button->unset_state_flags(Gtk::StateFlags::ACTIVE);
                }
                button->set_sensitive(!state.disabled);
            }
            auto shot = WidgetSnapshot::take(row);
            ASSERT_TRUE(shot);
            for (Gtk::Button* button : {&filled, &plain}) {
                const bool isFilled = button == &filled;
                SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark " : "light ") + state.name +
                             (isFilled ? " filled" : " plain"));
                // A filled pill fades as a whole while pressed; the row's canvas shows through.
                const double opacity = isFilled && state.pressed ? 0.8 : 1.0;
                // In light, a pressed filled pill is ink at 0.8 over the canvas, 0x494946, and a
                // pressed plain one is the soft fill, 0xF4F1E8, at full strength. Disabled has no
                // case of its own: it is expected to look like resting.
                const std::uint32_t fill = isFilled ? ink : (state.pressed ? softFill : canvas);
                const std::uint32_t labelColor = isFilled ? canvas : ink;
                const Frame frame = frameIn(*button, row);
                // In the leading padding, clear of the rounded end and the border.
                EXPECT_EQ(hex(shot->pixel(frame.x + 12, frame.y + frame.height / 2).rgb()),
                          hex(blend(fill, canvas, opacity)));
                // The border: the top row of the pill, inside its 44 px.
                EXPECT_EQ(hex(shot->pixel(frame.x + frame.width / 2, frame.y).rgb()),
                          hex(blend(ink, canvas, opacity)));
                // The last row of the pill, not the one after it: from a top of 10 and a height of
                // 44 this is row 53.
                EXPECT_EQ(hex(shot->pixel(frame.x + frame.width / 2, frame.y + frame.height - 1).rgb()),
                          hex(blend(ink, canvas, opacity)));
                // Outside the pill: the row's canvas.
                EXPECT_EQ(hex(shot->pixel(frame.x + frame.width / 2, frame.y - 1).rgb()), hex(canvas));
                // Somewhere in the label its colour is drawn at full strength.
                EXPECT_LE(closestDistance(*shot, frameIn(labelOf(*button), row), blend(labelColor, canvas, opacity)),
                          24);
            }
        }
    }
}

TEST_F(DesignTokensTest, ThePillsCapsuleTakesTheClicksButNotItsCorners) {
    Gtk::Box box;
    PillButton button("Done", PillButtonStyle(true, Palette::ink));
    button.set_halign(Gtk::Align::START);
    box.append(button);
    show(box);
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(box));
    graphene_rect_t own;
    // Measured against itself, the border box can start left of and above zero, because a widget's
    // own coordinates begin inside its padding and border. The points below are therefore counted
    // from this origin.
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(button.gobj()), GTK_WIDGET(button.gobj()), &own));
    const double left = own.origin.x, top = own.origin.y, w = own.size.width, h = own.size.height;
    ASSERT_EQ(h, 44);
    EXPECT_TRUE(button.contains(left + w / 2, top + h / 2));
    EXPECT_TRUE(button.contains(left + w / 2, top + 0.5));
    // With a height of 44 the rounded end has a radius of 22 around (22, 22). This point is 21
    // from that centre, just inside.
    EXPECT_TRUE(button.contains(left + 1, top + h / 2));
    // About 28 from the same centre, since both distances are 20: inside the rectangle but outside
    // the round end. The next line asks the same of the opposite corner.
    EXPECT_FALSE(button.contains(left + 2, top + 2));
    EXPECT_FALSE(button.contains(left + w - 2, top + h - 2));
    EXPECT_FALSE(button.contains(left + w + 1, top + h / 2));
}

TEST_F(DesignTokensTest, TheWordmarkIsARingBesideTheWord) {
    Gtk::Box holder;
    holder.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    Wordmark mark;
    holder.append(mark);
    show(holder);
    auto shot = WidgetSnapshot::take(holder);
    ASSERT_TRUE(shot);
    auto* ring = mark.get_first_child();
    // A missing ring leaves `word` null too, so the one assertion below guards both pointers.
    auto* word = dynamic_cast<Gtk::Label*>(ring ? ring->get_next_sibling() : nullptr);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->get_text(), "Velmora");
    const Frame ringFrame = frameIn(*ring, holder);
    EXPECT_EQ(ringFrame.width, 13);
    EXPECT_EQ(ringFrame.height, 13);
    // The gap between the ring's right edge and the word, without the ring's own 13.
    EXPECT_EQ(frameIn(*word, holder).x - (ringFrame.x + 13), 8);
    EXPECT_EQ(word->get_pango_context()->get_font_description().get_weight(), Pango::Weight::SEMIBOLD);
    // The ring's left edge, level with its centre, in ink; its middle is empty.
    EXPECT_LE(closestDistance(*shot, Frame{ringFrame.x, ringFrame.y + 5, 2, 3}, Palette::ink.light), 40);
    // Pixel 6 is the middle of 0 to 12. The canvas there shows that the ring is an outline and not
    // a filled disc.
    EXPECT_EQ(hex(shot->pixel(ringFrame.x + 6, ringFrame.y + 6).rgb()), hex(Palette::canvas.light));
}

// Every token's sample text is drawn in that token's colour of the shown
// appearance; the pictures are kept for a person to look at.
TEST_F(DesignTokensTest, EveryTokenDrawsItsColourInBothAppearances) {
    Gtk::Box sheet;  // the canvas around the page's margin
    sheet.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    Gtk::Box page(Gtk::Orientation::VERTICAL, 16);
    // The margin leaves a strip of bare canvas around the page, where the pixel at (2, 2) is read
    // later.
    page.set_margin(20);
    sheet.append(page);
    Wordmark mark;
    mark.set_halign(Gtk::Align::START);
    page.append(mark);

    Gtk::Grid swatches;
    swatches.set_row_spacing(6);
    swatches.set_column_spacing(10);
    // These widgets are not managed by the grid, so this list owns them and must last until the
    // final snapshot. The pointers in `samples` rely on it.
    std::vector<std::unique_ptr<Gtk::Widget>> keep;
    std::vector<std::pair<Gtk::Label*, PaletteColor>> samples;
    int row = 0;
    for (const auto& token : Palette::all) {
        auto swatch = std::make_unique<Gtk::Box>();
        // An empty box has no size of its own, so without this the swatch would not be seen.
        swatch->set_size_request(56, 22);
        swatch->add_css_class(DesignTokens::backgroundClass(token));
        auto name = std::make_unique<Gtk::Label>(std::string(token.name));
        name->set_xalign(0);
        name->add_css_class(DesignTokens::colorClass(Palette::ink));
        auto sample = std::make_unique<Gtk::Label>("Text in " + std::string(token.name));
        sample->set_xalign(0);
        sample->add_css_class(DesignTokens::colorClass(token));
        swatches.attach(*swatch, 0, row);
        swatches.attach(*name, 1, row);
        swatches.attach(*sample, 2, row);
        keep.push_back(std::move(swatch));
        keep.push_back(std::move(name));
        // The pointer is taken before the next line moves the ownership away; the label itself
        // stays where it is.
        samples.emplace_back(sample.get(), token);
        keep.push_back(std::move(sample));
        ++row;
    }
    page.append(swatches);

    Gtk::Box pills(Gtk::Orientation::HORIZONTAL, 12);
    Gtk::Button signIn("Sign in");
    Gtk::Button later("Not now");
    Gtk::Button pressedFilled("Pressed");
    Gtk::Button pressedPlain("Pressed");
    Gtk::Button disabled("Disabled");
    PillButtonStyle(true, Palette::ink).apply(signIn);
    PillButtonStyle(false, Palette::ink).apply(later);
    PillButtonStyle(true, Palette::ink).apply(pressedFilled);
    PillButtonStyle(false, Palette::ink).apply(pressedPlain);
    PillButtonStyle(true, Palette::ink).apply(disabled);
    // Set by hand and never taken back, so both pictures show the pressed look without a pointer
    // on the button.
    pressedFilled.set_state_flags(Gtk::StateFlags::ACTIVE, false);
    pressedPlain.set_state_flags(Gtk::StateFlags::ACTIVE, false);
    disabled.set_sensitive(false);
    for (Gtk::Button* button : {&signIn, &later, &pressedFilled, &pressedPlain, &disabled}) {
        pills.append(*button);
    }
    page.append(pills);
    show(sheet);

    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        // The same window is restyled and not built again, so this also covers widgets that are on
        // screen when the appearance changes.
        ASSERT_TRUE(switchAppearance(appearance));
        auto shot = WidgetSnapshot::take(sheet);
        ASSERT_TRUE(shot);
        EXPECT_EQ(hex(shot->pixel(2, 2).rgb()), hex(Palette::canvas.value(appearance)));
        for (auto [sample, token] : samples) {
            // Thin strokes are mixed with the background where their edges are smoothed, so the
            // nearest pixel may miss the token's value by up to 48 in a channel.
            EXPECT_LE(ScreenReading::closestDistance(*shot, sheet, *sample, token.value(appearance)), 48)
                << token.name << (appearance == Appearance::dark ? " (dark)" : " (light)");
        }
        // A name for each appearance, so the second picture does not replace the first.
        const auto file = WidgetSnapshot::artifactsDirectory() /
                          (appearance == Appearance::dark ? "design-tokens-dark.png" : "design-tokens-light.png");
        EXPECT_TRUE(shot->savePng(file)) << file;
    }
}

}  // namespace

// The program hands its window to the application module, whose own copy of
// the style is on the display by then: the program's copy must leave.
TEST_F(DesignTokensTest, AWithdrawnStyleLeavesTheDisplay) {
    Gtk::Box canvas;
    // An empty canvas could be smaller than the point that is read; this makes sure of a pixel at
    // (2, 2).
    canvas.set_size_request(40, 40);
    canvas.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    Gtk::Label text("Aa");  // something is drawn without the canvas too
    // Keeps the letters at the bottom, away from the pixel that is compared.
    text.set_valign(Gtk::Align::END);
    canvas.append(text);
    show(canvas);
    const std::string canvasColour = hex(Palette::canvas.value(Appearance::light));
    auto before = WidgetSnapshot::take(canvas);
    ASSERT_TRUE(before);
    // The canvas colour has to be there first, or its absence afterwards would prove nothing.
    ASSERT_EQ(hex(before->pixel(2, 2).rgb()), canvasColour);

    // The widget keeps its class; only the rules behind the class go. The next test's SetUp
    // installs the style again.
    DesignTokens::withdraw();
    auto after = WidgetSnapshot::take(canvas);
    ASSERT_TRUE(after);
    // Only a difference is asked for, because what shows once the style has gone depends on the
    // theme.
    EXPECT_NE(hex(after->pixel(2, 2).rgb()), canvasColour);
}
