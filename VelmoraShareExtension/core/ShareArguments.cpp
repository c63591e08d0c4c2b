/*
 * Turns the command line into a list of items to share, or into the one failure that stops it, and
 * words the messages for the user. `parse` hands the words to GLib, which calls back for each
 * text, title or plain argument; the callbacks fill the `Collected` inside `Options`, and a
 * refused value ends the parsing there. A word that GLib leaves over counts as an unknown option.
 * `usage` builds the same `Options` without parsing, so the help lists the very options that
 * `parse` accepts.
 */
#include "VelmoraShareExtension/core/ShareArguments.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include <glib.h>

#include "VelmoraDomain/base/OptionArguments.h"
#include "VelmoraDomain/base/Url.h"

namespace velmora {
namespace {

// The scheme of text that starts like an address ("name:"), lower-cased.
std::optional<std::string> schemePrefix(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        // The character functions accept only unsigned char values; a negative char, as in a UTF-8
        // file name, would be undefined behaviour.
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += static_cast<char>(std::tolower(u));
    }
    return scheme;
}

SharedItemProvider fileItem(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // If no absolute path can be made, the path goes on as it was typed and the failure is not
    // reported here.
    return SharedItemProvider::forFile(error ? path : absolute.string());
}

std::expected<SharedItemProvider, ShareArgumentsFailure> itemFor(const std::string& argument) {
    const std::optional<std::string> scheme = schemePrefix(argument);
    if (!scheme) return fileItem(argument);
    // No file is looked for under these three schemes: an http address without a host ends as
    // `unsupportedAddress` even if a file has that very name.
    if (*scheme == "file" || *scheme == "http" || *scheme == "https") {
        const std::optional<Url> address = Url::parse(argument);
        if (address && (*scheme == "file" || address->host())) return SharedItemProvider::forAddress(*address);
    } else {
        // "notes:2024.txt" is a file name, not an address.
        std::error_code error;
        // Without such a file, "mailto:someone" falls through to the failure below. The error code
        // keeps a failed lookup from throwing; it counts as no file.
        if (std::filesystem::exists(argument, error)) return fileItem(argument);
    }
    return std::unexpected(ShareArgumentsFailure{ShareArgumentsFailure::Case::unsupportedAddress, argument});
}

}  // namespace

namespace {

using OptionContext = std::unique_ptr<GOptionContext, decltype(&g_option_context_free)>;

// Printed above the list of options; `exitStatus` is printed below it.
constexpr const char* summary =
    "Saves one shared file, photo, link or piece of text on this computer for\n"
    "Velmora to send to your computer. Nothing is sent from here.\n"
    "\n"
    "FILE-OR-ADDRESS is a file path, a file:// address, or an http or https address.\n"
    "Exactly one item can be shared at a time; the window says when there is\n"
    "more than one, or nothing.";
// These numbers repeat `ShareExitCode` by hand, so a change there must be made here too.
constexpr const char* exitStatus =
    "Exit status:\n"
    "  0  the item was saved, or help or the version was shown\n"
    "  1  the window could not be opened\n"
    "  2  the command line was not understood\n"
    "  3  the share was cancelled or closed; nothing was saved";

// What the option callbacks build, in the order GLib meets the arguments.
struct Collected {
    ShareArguments arguments;
    // Kept beside the GError, which carries only text, so that `parse` can return the kind of
    // failure as well.
    std::optional<ShareArgumentsFailure> failure;
};

Collected& collected(gpointer data) { return *static_cast<Collected*>(data); }

gboolean refuse(Collected& into, ShareArgumentsFailure failure, GError** error) {
    // GLib expects an error to be set when a callback returns FALSE. The text is copied here,
    // before the next line moves the failure away.
    g_set_error_literal(error, G_OPTION_ERROR, G_OPTION_ERROR_FAILED, failure.argument.c_str());
    into.failure = std::move(failure);
    return FALSE;
}

gboolean onItem(const gchar*, const gchar* value, gpointer data, GError** error) {
    auto item = itemFor(value);
    // The first refused item stops GLib, so with two unsupported addresses only the first is
    // reported.
    if (!item) return refuse(collected(data), item.error(), error);
    collected(data).arguments.providers.push_back(std::move(*item));
    return TRUE;
}

gboolean onText(const gchar*, const gchar* value, gpointer data, GError**) {
    collected(data).arguments.providers.push_back(SharedItemProvider::forText(value));
    return TRUE;
}

gboolean onTitle(const gchar* name, const gchar* value, gpointer data, GError** error) {
    auto& into = collected(data);
    // Tests whether a title was given, not its text, so a second one is refused even after an
    // empty or equal first. A second "--title B" is recorded as "--title=B".
    if (into.arguments.title) {
        return refuse(into, {ShareArgumentsFailure::Case::repeatedTitle, std::string(name) + "=" + value}, error);
    }
    into.arguments.title = value;
    return TRUE;
}

// The context, its options and where they land. Values are taken as the
// bytes given (FILENAME), whatever the locale. Help is ours, not GLib's, so
// that parsing never ends the process.
struct Options {
    // GLib holds the addresses of this member and the two flags, so the object must stay where it
    // is, hence no copying. `context` is declared last to be freed first, before what it points
    // to.
    Collected collected;
    // GLib writes a whole gboolean, which is an int, through the pointer it is given; a bool would
    // be too small.
    gboolean help = FALSE;
    gboolean version = FALSE;
    OptionContext context{g_option_context_new("[FILE-OR-ADDRESS…]"), &g_option_context_free};

    Options() {
        const GOptionEntry entries[] = {
            {"text", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(onText),
             "Share TEXT as a piece of text", "TEXT"},
            {"title", 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(onTitle),
             "The shared item's title (names a shared link)", "TITLE"},
            {"help", 'h', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &help, "Show this help and exit", nullptr},
            {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &version,
             "Show the version from the launch configuration and exit", nullptr},
            {G_OPTION_REMAINING, 0, G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(onItem),
             nullptr, nullptr},
            GOptionEntry{},
        };
        GOptionGroup* group = g_option_group_new(nullptr, nullptr, nullptr, &collected, nullptr);
        // GLib copies the entries but not their strings, so the local array may go while the texts
        // must be literals. The empty entry marks the end of the list.
        g_option_group_add_entries(group, entries);
        // The context takes over the group and frees it with itself.
        g_option_context_set_main_group(context.get(), group);
        g_option_context_set_help_enabled(context.get(), FALSE);
        // Unknown options stay behind, so that the message can name them.
        g_option_context_set_ignore_unknown_options(context.get(), TRUE);
        g_option_context_set_summary(context.get(), summary);
        g_option_context_set_description(context.get(), exitStatus);
    }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
};

}  // namespace

std::expected<ShareArguments, ShareArgumentsFailure> ShareArguments::parse(std::span<const char* const> arguments) {
    OptionArguments words("velmora-share", arguments);

    Options options;
    GError* error = nullptr;
    const bool parsed = g_option_context_parse(options.context.get(), words.count(), words.vector(), &error);
    if (!parsed) {
        const bool missingValue = g_error_matches(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE);
        ShareArgumentsFailure failure{ShareArgumentsFailure::Case::refused, error->message};
        g_error_free(error);
        // A failure from a callback comes first because it has the exact kind; GLib's own error
        // would turn it into `refused`.
        if (options.collected.failure) return std::unexpected(std::move(*options.collected.failure));
        // GLib misses a value only after the last argument: "--text" at the end.
        if (missingValue && !arguments.empty()) {
            return std::unexpected(ShareArgumentsFailure{ShareArgumentsFailure::Case::missingValue, arguments.back() != nullptr ? arguments.back() : ""});
        }
        return std::unexpected(std::move(failure));
    }
    // Word 0 is the program name. "--frob a.txt" leaves "--frob" as word 1, so the whole line
    // fails although a.txt was already collected.
    if (words.remainingCount() > 1) {
        return std::unexpected(ShareArgumentsFailure{ShareArgumentsFailure::Case::unknownOption, words.remaining(1)});
    }
    ShareArguments result = std::move(options.collected.arguments);
    // Reached only when the whole line was understood: "--help" beside an unsupported address
    // still returns the failure.
    result.help = options.help != FALSE;
    result.version = options.version != FALSE;
    return result;
}

std::string ShareArguments::describe(const ShareArgumentsFailure& failure) {
    switch (failure.kind) {
        case ShareArgumentsFailure::Case::unknownOption:
            return "unknown option " + failure.argument;
        case ShareArgumentsFailure::Case::missingValue:
            return failure.argument + " needs a value";
        case ShareArgumentsFailure::Case::repeatedTitle:
            return "--title may be given only once";
        case ShareArgumentsFailure::Case::unsupportedAddress:
            return "cannot share " + failure.argument + ": only files and http or https addresses";
        case ShareArgumentsFailure::Case::refused:
            return failure.argument;
    }
    // Reached only by a kind outside the listed cases.
    return "cannot understand the command line";
}

std::string ShareArguments::usage() {
    Options options;
    // The help's usage line starts with GLib's program name; one that is already set is kept.
    if (g_get_prgname() == nullptr) g_set_prgname("velmora-share");
    gchar* text = g_option_context_get_help(options.context.get(), TRUE, nullptr);
    // The text belongs to the caller, so it is copied before being freed.
    std::string help = text;
    g_free(text);
    return help;
}

}  // namespace velmora
