/*
 * Fills the launch configuration from fixed keys of the bundle information, using lookups that
 * report an absent key as null or nothing instead of throwing.
 */
#include "VelmoraApp/platform/AppConfiguration.h"

#include "VelmoraApp/platform/BundleInfo.h"

namespace velmora {
namespace {

// The pointer leads into `info` and is valid only while that lives unchanged. Null means no such
// key; a JSON null gives a non-null pointer.
const nlohmann::json* valueFor(const nlohmann::json& info, const char* key) {
    if (!info.is_object()) return nullptr;
    auto found = info.find(key);
    return found == info.end() ? nullptr : &*found;
}

std::optional<std::string> textFor(const nlohmann::json& info, const char* key) {
    const nlohmann::json* value = valueFor(info, key);
    // The type is checked first because get<std::string>() throws on any other type.
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace

AppConfiguration AppConfiguration::fromInfo(const nlohmann::json& info) {
    AppConfiguration configuration;
    configuration.runtimeMode = RuntimeMode::forConfiguredValue(valueFor(info, "VelmoraControlOrigin"));
    configuration.appVersion = BundleInfo::versionText(info);
    configuration.appGroup = textFor(info, "VelmoraAppGroup");
    return configuration;
}

}  // namespace velmora
