/*
 * Overrides two process-wide GTK settings at construction and again whenever either one changes.
 * The handlers capture this object while the settings object lives on, so the destructor has to
 * disconnect them; it does not put the former values back.
 */
#include "VelmoraShareExtension/ui/LightAppearance.h"

#include <string_view>

namespace velmora {

LightAppearance::LightAppearance() : settings_(Gtk::Settings::get_default()) {
    if (!settings_) return;
    apply();
    preferDark_ = settings_->property_gtk_application_prefer_dark_theme().signal_changed().connect(
        [this] { apply(); });
    themeName_ = settings_->property_gtk_theme_name().signal_changed().connect([this] { apply(); });
}

LightAppearance::~LightAppearance() {
    preferDark_.disconnect();
    themeName_.disconnect();
}

std::string LightAppearance::lightThemeName(const std::string& name) {
    constexpr std::string_view darkSuffix = "-dark";
    // The length test leaves a name that is just "-dark" alone, since cutting it would give an
    // empty theme name.
    if (name.size() > darkSuffix.size() && name.ends_with(darkSuffix)) {
        return name.substr(0, name.size() - darkSuffix.size());
    }
    return name;
}

void LightAppearance::apply() {
    // Set only what differs: setting a value notifies again.
    if (settings_->property_gtk_application_prefer_dark_theme().get_value()) {
        settings_->property_gtk_application_prefer_dark_theme() = false;
    }
    const std::string theme = settings_->property_gtk_theme_name().get_value();
    const std::string light = lightThemeName(theme);
    if (light != theme) settings_->property_gtk_theme_name() = light;
}

}  // namespace velmora
