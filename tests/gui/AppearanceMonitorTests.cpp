/*
 * Checks how the application settles on light or dark when the desktop's Settings portal and GTK's
 * own preference disagree, change or are missing. A fake portal on the session bus answers
 * questions and announces changes; a monitor starts from GTK's setting and hears the portal only
 * as the main loop runs, so the tests pump the loop until the expected appearance arrives. One
 * test reads the pixels of a real window, where GTK's menu bar and the application's canvas must
 * agree. GTK's settings are shared by the whole process, so each test that depends on the dark
 * preference sets it first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gio/gio.h>
#include <gtkmm/box.h>
#include <gtkmm/settings.h>

#include "VelmoraApp/ui/common/MainWindow.h"
#include "VelmoraStyle/AppearanceMonitor.h"
#include "VelmoraStyle/DesignTokens.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"

using namespace velmora;

namespace {

// GDBus checks incoming calls against this description, so a Read that reaches onCall carries
// exactly two strings.
constexpr const char* settingsXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// The desktop's Settings portal, played on the test's own bus: it answers
// "color-scheme" as the real one does (the value wrapped in a second
// variant) and announces changes.
class FakeSettingsPortal {
public:
    // The object is registered before the name is asked for, so whoever finds the name on the bus
    // also finds something to answer. Both registrations hand GDBus a bare pointer to this object,
    // which must therefore stay where it is until the destructor has withdrawn them.
    explicit FakeSettingsPortal(std::uint32_t colorScheme) : colorScheme_(colorScheme) {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(settingsXml, nullptr);
        static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::onCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        // The registration keeps its own reference to the interface description, so the parsed
        // tree can go.
        g_dbus_node_info_unref(node);
        owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              &FakeSettingsPortal::onAcquired, nullptr, this, nullptr);
    }
    ~FakeSettingsPortal() {
        // The reverse of the constructor: the name goes first, then the object behind it, and last
        // the connection both were made on.
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_object_unref(bus_);
    }

    bool waitUntilOwned() {
        // The bus reports ownership through the main loop. A monitor made before that could ask
        // its question while nobody answers to the name.
        return MainLoopPump::runUntil([this] { return owned_; });
    }

    void change(const char* key, std::uint32_t value) {
        // Only this key changes what a later Read returns; another key is announced and nothing
        // more.
        if (std::strcmp(key, "color-scheme") == 0) {
            colorScheme_ = value;
        }
        // Sent to every listener, with the value in a single variant, whereas the answer to Read
        // has two.
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", key,
                                                    g_variant_new_uint32(value)),
                                      nullptr);
        // Makes sure the signal has left this process; the monitor still hears it only once the
        // main loop runs.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    static void onAcquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeSettingsPortal*>(self)->owned_ = true;
    }
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        // "&s" lends pointers into the parameters, so neither string is freed here.
        g_variant_get(parameters, "(&s&s)", &space, &key);
        if (std::strcmp(method, "Read") == 0 && std::strcmp(space, "org.freedesktop.appearance") == 0 &&
            std::strcmp(key, "color-scheme") == 0) {
            const auto scheme = static_cast<FakeSettingsPortal*>(self)->colorScheme_;
            // Two layers: g_variant_new_variant makes the inner one and "(v)" the outer, so scheme
            // 1 travels as a variant holding a variant holding 1. Answering uses up the
            // invocation, hence the return before the error below.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme))));
            return;
        }
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
    }

    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
    std::uint32_t colorScheme_;
};

// Plays the desktop changing GTK's setting. It acts on the whole process and outlasts the test
// that calls it.
void preferDark(bool dark) {
    Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme() = dark;
}

TEST(AppearanceMonitor, WithoutAPortalGtksDarkThemeSettingDecides) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    preferDark(false);
    AppearanceMonitor monitor;
    std::vector<Appearance> heard;
    monitor.changed().connect([&](Appearance appearance) { heard.push_back(appearance); });
    // The starting value is read, not announced: it must not appear in the list checked at the
    // end.
    EXPECT_EQ(monitor.appearance(), Appearance::light);
    preferDark(true);
    EXPECT_EQ(monitor.appearance(), Appearance::dark);
    // The portal question comes back unanswered and changes nothing.
    MainLoopPump::runUntil([] { return false; }, std::chrono::milliseconds(200));
    preferDark(false);
    EXPECT_EQ(heard, (std::vector<Appearance>{Appearance::dark, Appearance::light}));
}

TEST(AppearanceMonitor, ThePortalsColorSchemeDecidesWhileItHasAPreference) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    preferDark(false);
    FakeSettingsPortal portal(1);
    ASSERT_TRUE(portal.waitUntilOwned());
    {
        // Destroyed at once, so its answer arrives during the waits below and must not touch the
        // dead monitor.
        AppearanceMonitor gone;  // its question is still on the way
    }

    AppearanceMonitor monitor;
    std::vector<Appearance> heard;
    monitor.changed().connect([&](Appearance appearance) { heard.push_back(appearance); });
    EXPECT_EQ(monitor.appearance(), Appearance::light);  // GTK's, until the portal answers
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return monitor.appearance() == Appearance::dark; }));
    // GTK now asks for light while the portal said dark, and the portal wins.
    preferDark(false);
    EXPECT_EQ(monitor.appearance(), Appearance::dark);

    // Set against the portal's next answer, so that light can only come from the portal. It also
    // decides the outcome once the portal has no preference.
    preferDark(true);
    portal.change("color-scheme", 2);  // prefers light, whatever GTK says
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return monitor.appearance() == Appearance::light; }));
    portal.change("accent-color", 1);  // another key of the namespace
    portal.change("color-scheme", 0);  // no preference: GTK's setting again
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return monitor.appearance() == Appearance::dark; }));
    // One entry for each real change: 1 gave dark, 2 gave light, and 0 fell back to GTK's dark.
    // The GTK changes made while the portal decided left no entry.
    EXPECT_EQ(heard, (std::vector<Appearance>{Appearance::dark, Appearance::light, Appearance::dark}));
    preferDark(false);
}

TEST(AppearanceMonitor, GtksWidgetsFollowAndTheDesktopsOwnSettingComesBack) {
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    preferDark(false);
    FakeSettingsPortal portal(1);
    ASSERT_TRUE(portal.waitUntilOwned());
    auto settings = Gtk::Settings::get_default();
    {
        // The scope matters: leaving it destroys the monitor, which is when the desktop's own
        // value has to return.
        AppearanceMonitor monitor;
        ASSERT_TRUE(MainLoopPump::runUntil([&] { return monitor.appearance() == Appearance::dark; }));
        // The desktop's value was false, so this true was written by the monitor, to make GTK's
        // widgets follow the portal.
        EXPECT_TRUE(settings->property_gtk_application_prefer_dark_theme().get_value());
        // The desktop changes its own setting meanwhile: the portal still decides.
        preferDark(true);
        // The desktop's last word, and the value expected back after the monitor is gone, although
        // the property must still read true until then.
        preferDark(false);
        EXPECT_EQ(monitor.appearance(), Appearance::dark);
        EXPECT_TRUE(settings->property_gtk_application_prefer_dark_theme().get_value());
    }
    EXPECT_FALSE(settings->property_gtk_application_prefer_dark_theme().get_value());
}

// Each way the desktop can ask for an appearance, and the one the window
// must show throughout.
struct DesktopPreference {
    // Also names the picture and, without its hyphens, the test.
    const char* name;
    std::uint32_t colorScheme;  // the portal's, 0 for none
    bool gtkPrefersDark;        // the desktop's own GTK setting
    const char* themeName;      // GTK's theme, nullptr to keep the default
    Appearance expected;
};

class WindowAppearance : public ::testing::TestWithParam<DesktopPreference> {};

// Dark means the three channels average below 128, that is, sum to less than 384. For example
// 0x202020 sums to 96 and is dark, while 0xF0F0F0 sums to 720 and is light. Bits above the lowest
// 24 are ignored.
bool isDark(std::uint32_t rgb) {
    const auto red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return red + green + blue < 3 * 0x80;
}

TEST_P(WindowAppearance, TheMenuBarAndTheCanvasShowOneAppearance) {
    const DesktopPreference preference = GetParam();
    auto app = GtkTestApplication::get();
    ASSERT_TRUE(app);
    auto settings = Gtk::Settings::get_default();
    // Every wish of the desktop, the portal's included, is in place before the tokens and the
    // window are made.
    settings->property_gtk_application_prefer_dark_theme() = preference.gtkPrefersDark;
    if (preference.themeName != nullptr) settings->property_gtk_theme_name() = preference.themeName;
    FakeSettingsPortal portal(preference.colorScheme);
    ASSERT_TRUE(portal.waitUntilOwned());

    DesignTokens& tokens = DesignTokens::install();
    auto menus = MainWindow::menuBar(app);
    menus.file->append("Close Window", "win.close");
    auto window = MainWindow::create(app);
    Gtk::Box canvas;
    canvas.add_css_class(DesignTokens::backgroundClass(Palette::canvas));
    window->set_child(canvas);
    window->present();
    // First the appearance has to arrive, then frames have to be drawn with it; a picture taken
    // sooner could still show the old colours.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return tokens.appearance() == preference.expected; }));
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*window));

    auto shot = WidgetSnapshot::take(*window);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot->savePng(WidgetSnapshot::artifactsDirectory() /
                              (std::string("window-appearance-") + preference.name + ".png")));
    // The menu bar's exact shade belongs to GTK's theme, so its pixel near the top left corner is
    // judged only as dark or light. The canvas has a palette value to be compared with.
    const bool dark = preference.expected == Appearance::dark;
    // The menu bar is GTK's own widget, the canvas ours.
    EXPECT_EQ(isDark(shot->pixel(4, 4).rgb()), dark) << std::hex << shot->pixel(4, 4).rgb();
    const auto middle = shot->pixel(shot->width() / 2, shot->height() / 2).rgb();
    EXPECT_TRUE(WidgetSnapshot::near(middle, Palette::canvas.value(preference.expected))) << std::hex << middle;
    // GTK's setting must end up agreeing even where it began the other way: false becomes true for
    // "portal-dark", true becomes false for "portal-light".
    EXPECT_EQ(settings->property_gtk_application_prefer_dark_theme().get_value(), dark);
    window->destroy();
}

// The first two cases set the portal against GTK's setting, and the portal must win. In the last
// two it has no preference, and dark comes from GTK's setting or from the theme's name alone.
INSTANTIATE_TEST_SUITE_P(
    DesktopPreferences, WindowAppearance,
    ::testing::Values(DesktopPreference{"portal-dark", 1, false, nullptr, Appearance::dark},
                      DesktopPreference{"portal-light", 2, true, nullptr, Appearance::light},
                      DesktopPreference{"gtk-setting-dark", 0, true, nullptr, Appearance::dark},
                      DesktopPreference{"dark-theme", 0, false, "Adwaita-dark", Appearance::dark}),
    [](const ::testing::TestParamInfo<DesktopPreference>& info) {
        std::string name = info.param.name;
        // GoogleTest does not accept hyphens in test names: "portal-dark" becomes "portaldark".
        // Names must still differ once the hyphens are gone.
        std::erase(name, '-');
        return name;
    });

TEST(AppearanceMonitor, ColorSchemeValues) {
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(0), std::nullopt);
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(1), Appearance::dark);
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(2), Appearance::light);
    // A number outside the known ones counts as no preference, just like 0, and not as either
    // appearance.
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(3), std::nullopt);
}

}  // namespace
