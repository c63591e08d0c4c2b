#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gio/gio.h>
#include <gtkmm/settings.h>

#include "VelmoraStyle/AppearanceMonitor.h"
#include "tests/support/GtkTestApplication.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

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
    explicit FakeSettingsPortal(std::uint32_t colorScheme) : colorScheme_(colorScheme) {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(settingsXml, nullptr);
        static const GDBusInterfaceVTable vtable{&FakeSettingsPortal::onCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              &FakeSettingsPortal::onAcquired, nullptr, this, nullptr);
    }
    ~FakeSettingsPortal() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_object_unref(bus_);
    }

    bool waitUntilOwned() {
        return MainLoopPump::runUntil([this] { return owned_; });
    }

    void change(const char* key, std::uint32_t value) {
        if (std::strcmp(key, "color-scheme") == 0) {
            colorScheme_ = value;
        }
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", "org.freedesktop.appearance", key,
                                                    g_variant_new_uint32(value)),
                                      nullptr);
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
        g_variant_get(parameters, "(&s&s)", &space, &key);
        if (std::strcmp(method, "Read") == 0 && std::strcmp(space, "org.freedesktop.appearance") == 0 &&
            std::strcmp(key, "color-scheme") == 0) {
            const auto scheme = static_cast<FakeSettingsPortal*>(self)->colorScheme_;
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
        AppearanceMonitor gone;  // its question is still on the way
    }

    AppearanceMonitor monitor;
    std::vector<Appearance> heard;
    monitor.changed().connect([&](Appearance appearance) { heard.push_back(appearance); });
    EXPECT_EQ(monitor.appearance(), Appearance::light);  // GTK's, until the portal answers
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return monitor.appearance() == Appearance::dark; }));
    preferDark(false);
    EXPECT_EQ(monitor.appearance(), Appearance::dark);

    preferDark(true);
    portal.change("color-scheme", 2);  // prefers light, whatever GTK says
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return monitor.appearance() == Appearance::light; }));
    portal.change("accent-color", 1);  // another key of the namespace
    portal.change("color-scheme", 0);  // no preference: GTK's setting again
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return monitor.appearance() == Appearance::dark; }));
    EXPECT_EQ(heard, (std::vector<Appearance>{Appearance::dark, Appearance::light, Appearance::dark}));
    preferDark(false);
}

TEST(AppearanceMonitor, ColorSchemeValues) {
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(0), std::nullopt);
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(1), Appearance::dark);
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(2), Appearance::light);
    EXPECT_EQ(AppearanceMonitor::fromColorScheme(3), std::nullopt);
}

}  // namespace
