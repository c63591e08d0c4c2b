#pragma once

#include <expected>
#include <span>
#include <string>

namespace velmora {

// Why the application's command line cannot start it.
struct AppCommandLineFailure {
    enum class Case {
        unknownOption,       // an option the application does not have
        unexpectedArgument,  // it takes no files or addresses
        refused,             // anything else GLib's option parser refuses
    };
    Case kind;
    std::string argument;  // the offending argument as given; GLib's message for `refused`

    bool operator==(const AppCommandLineFailure&) const = default;
};

// The application's command line, read with GLib's option parser:
//   velmora [--help] [--version]
struct AppCommandLine {
    bool help = false;
    bool version = false;

    // `arguments` excludes the program name.
    static std::expected<AppCommandLine, AppCommandLineFailure> parse(std::span<const char* const> arguments);
    // One line for the user, naming the offending argument.
    static std::string describe(const AppCommandLineFailure& failure);
    // The text of "--help", including the exit codes.
    static std::string usage();
};

// How the application ends before or instead of its window.
namespace AppExitCode {
inline constexpr int done = 0;     // the window was closed, or help or version printed
inline constexpr int failed = 1;   // the window could not be opened (no display)
inline constexpr int usage = 2;    // the command line was not understood
}  // namespace AppExitCode

}  // namespace velmora
