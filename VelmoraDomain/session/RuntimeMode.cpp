/*
 * Picks the launch mode from a JSON value, checking its type first because `get_ref` throws on
 * anything but text.
 */
#include "VelmoraDomain/session/RuntimeMode.h"

namespace velmora {

RuntimeMode RuntimeMode::forConfiguredValue(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) return unconfigured();
    auto configuration = LiveConfiguration::make(value->get_ref<const std::string&>());
    if (!configuration) return unconfigured();
    return live(*configuration);
}

}  // namespace velmora
