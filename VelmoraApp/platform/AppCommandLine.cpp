/*
 * Reads the arguments with GLib's option parser and returns either two flags or one failure, which
 * describe() turns into a line for the user. parse() and usage() each build their own Options, so
 * the accepted options and the help text come from one table. Nothing here prints or exits; that
 * is left to the caller.
 */
#include "VelmoraApp/platform/AppCommandLine.h"

#include <memory>

#include <glib.h>

#include "VelmoraDomain/base/OptionArguments.h"

namespace velmora {
namespace {

using OptionContext = std::unique_ptr<GOptionContext, decltype(&g_option_context_free)>;

constexpr const char* summary = "Shows your computer's Home, Agent and settings in one window.";
// Repeats the values of AppExitCode in words, so the two must change together.
constexpr const char* exitStatus =
    "Exit status:\n"
    "  0  the window was closed, or help or the version was shown\n"
    "  1  the window could not be opened\n"
    "  2  the command line was not understood";

// The context and the places its options land in. Help is ours, not
// GLib's, so that parsing never ends the process.
struct Options {
    gboolean help = FALSE;
    gboolean version = FALSE;
    // Allocated by GLib when there are leftover arguments, otherwise still null, which g_strfreev
    // accepts.
    gchar** remaining = nullptr;
    OptionContext context{g_option_context_new(nullptr), &g_option_context_free};

    Options() {
        // GLib copies this table, so it may be local, but it keeps the member addresses inside and
        // writes through them while parsing. That is why an Options must not be copied. The empty
        // last entry marks the end.
        const GOptionEntry entries[] = {
            {"help", 'h', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &help, "Show this help and exit", nullptr},
            {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &version,
             "Show the version from the launch configuration and exit", nullptr},
            {G_OPTION_REMAINING, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME_ARRAY, &remaining, nullptr, nullptr},
            GOptionEntry{},
        };
        g_option_context_set_help_enabled(context.get(), FALSE);
        // Unknown options stay behind, so that the message can name them.
        g_option_context_set_ignore_unknown_options(context.get(), TRUE);
        g_option_context_add_main_entries(context.get(), entries, nullptr);
        g_option_context_set_summary(context.get(), summary);
        g_option_context_set_description(context.get(), exitStatus);
    }
    ~Options() { g_strfreev(remaining); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
};

}  // namespace

std::expected<AppCommandLine, AppCommandLineFailure> AppCommandLine::parse(std::span<const char* const> arguments) {
    OptionArguments words("velmora", arguments);

    Options options;
    GError* error = nullptr;
    if (!g_option_context_parse(options.context.get(), words.count(), words.vector(), &error)) {
        // The message is copied into the failure before the error that owns it is freed.
        AppCommandLineFailure failure{AppCommandLineFailure::Case::refused, error->message};
        g_error_free(error);
        return std::unexpected(std::move(failure));
    }
    // The program name still holds place 0, so a count above 1 means that an option was left
    // behind. This test comes first: with both an unknown option and a stray file, the option is
    // the one reported.
    if (words.remainingCount() > 1) {
        return std::unexpected(AppCommandLineFailure{AppCommandLineFailure::Case::unknownOption, words.remaining(1)});
    }
    if (options.remaining != nullptr && options.remaining[0] != nullptr) {
        return std::unexpected(
            AppCommandLineFailure{AppCommandLineFailure::Case::unexpectedArgument, options.remaining[0]});
    }
    // gboolean is an int, which braces will not narrow to bool, hence the comparisons. Both flags
    // can be true at once.
    return AppCommandLine{options.help != FALSE, options.version != FALSE};
}

std::string AppCommandLine::describe(const AppCommandLineFailure& failure) {
    switch (failure.kind) {
        case AppCommandLineFailure::Case::unknownOption:
            return "unknown option " + failure.argument;
        case AppCommandLineFailure::Case::unexpectedArgument:
            return "unexpected argument " + failure.argument + ": velmora opens no files";
        case AppCommandLineFailure::Case::refused:
            return failure.argument;
    }
    // Reached only when `kind` holds none of the named values.
    return "cannot understand the command line";
}

std::string AppCommandLine::usage() {
    Options options;
    // The help's usage line shows the process-wide program name, so one is set only where none
    // exists yet.
    if (g_get_prgname() == nullptr) g_set_prgname("velmora");
    gchar* text = g_option_context_get_help(options.context.get(), TRUE, nullptr);
    std::string help = text;
    g_free(text);
    return help;
}

}  // namespace velmora
