#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VelmoraDomain/send/SharedItemProvider.h"

namespace velmora {

// Why a command line cannot start a share.
struct ShareArgumentsFailure {
    enum class Case {
        unknownOption,       // an option the tool does not have
        missingValue,        // "--text" or "--title" at the end of the line
        repeatedTitle,       // "--title" given more than once
        unsupportedAddress,  // an address that is neither a file nor http(s)
        refused,             // anything else GLib's option parser refuses
    };
    Case kind;
    std::string argument;  // the offending argument as given; GLib's message for `refused`

    bool operator==(const ShareArgumentsFailure&) const = default;
};

// The share tool's command line, read with GLib's option parser:
//   velmora-share [--title TITLE] [--text TEXT]... [FILE-OR-ADDRESS]...
//   velmora-share --help | --version
// Each file path or "file:" address becomes a file item, each http or https
// address a link item, each "--text" a text item, in the order given.
// Deciding whether they make one shareable item is staging's business.
struct ShareArguments {
    bool help = false;
    bool version = false;
    std::vector<SharedItemProvider> providers;
    std::optional<std::string> title;

    // `arguments` excludes the program name. Relative paths are taken from
    // the current directory.
    static std::expected<ShareArguments, ShareArgumentsFailure> parse(std::span<const char* const> arguments);
    // One line for the user, naming the offending argument.
    static std::string describe(const ShareArgumentsFailure& failure);
    // The text of "--help", including the exit codes.
    static std::string usage();
};

// How the share tool ends.
namespace ShareExitCode {
inline constexpr int saved = 0;      // the item is in the outbox
inline constexpr int failed = 1;     // the tool could not start (no display)
inline constexpr int usage = 2;      // the command line was not understood
inline constexpr int cancelled = 3;  // closed without saving anything
}  // namespace ShareExitCode

}  // namespace velmora
