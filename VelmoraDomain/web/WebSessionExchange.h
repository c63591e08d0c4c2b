#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Fixed names of the web-session exchange and the destination sanitiser.
struct WebSessionExchange {
    static constexpr std::string_view contextCookieName = "__Host-velmora_device_exchange";
    static constexpr std::string_view sessionCookieName = "__Host-velmora_session";
    static constexpr std::string_view path = "/_system/device/web-session";
    static constexpr std::string_view homeDestination = "/";

    // Lets only plain in-site paths (with an optional query) through; anything
    // else becomes the Home page "/".
    static std::string destination(std::optional<std::string_view> text);
};

}  // namespace velmora
