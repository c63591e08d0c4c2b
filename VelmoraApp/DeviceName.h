#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The name this device gives itself on the sign-in page.
struct DeviceName {
    // Used when the machine names itself nothing at all.
    static constexpr std::string_view fallback = "Mac";

    // The machine's pretty host name (systemd-hostnamed over the system bus)
    // when it has one, else its host name, else the fallback. Blocks briefly
    // on D-Bus: call it off the main thread.
    static std::string current();

    // The rule on its own: the first of the two that holds more than white
    // space, else the fallback.
    static std::string choose(const std::optional<std::string>& prettyHostName,
                              const std::optional<std::string>& hostName);

    // The pretty host name as hostnamed reports it; none without the
    // service, on any error, or when it is empty.
    static std::optional<std::string> prettyHostName();
};

}  // namespace velmora
